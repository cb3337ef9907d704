#include "tests/kinetra/threadchild.h"

#include <string>

// The functions the children's threads run lie outside any namespace and are
// never inlined or turned into jumps, so that the symbol handler names them as
// they stand and each keeps a frame of its own.
volatile LONG g_knChildSink;

namespace {

// What a child process shares with its parent and its own threads.
struct ChildSide {
  kntest::ThreadChildInfo* info = nullptr;
  HANDLE ready = nullptr;
  HANDLE release = nullptr;
  HANDLE spinGo = nullptr;
  HANDLE spinDone = nullptr;
  HANDLE parked = nullptr;  // set when the parked thread waits
};
ChildSide g_side;

}  // namespace

// Each call's statement goes on after the call (the sum), so that the caller's
// return address still lies in the statement's line. Level1 signals and waits
// in one line: wherever between the two the thread is stopped, its line is the
// same. (SignalObjectAndWait would do both at once, but 32-bit Wine's cannot be
// unwound.)
__attribute__((noinline)) DWORD Level1(HANDLE parked, HANDLE release) {
  InterlockedExchangeAdd(&g_knChildSink, 1);
  SetEvent(parked), InterlockedExchangeAdd(&g_knChildSink, LONG(WaitForSingleObject(release, INFINITE)));
  return DWORD(g_knChildSink);
}

__attribute__((noinline)) DWORD Level2(HANDLE parked, HANDLE release) {
  InterlockedExchangeAdd(&g_knChildSink, 2);
  InterlockedExchangeAdd(&g_knChildSink, LONG(Level1(parked, release)));
  return DWORD(g_knChildSink);
}

__attribute__((noinline)) DWORD Level3(HANDLE parked, HANDLE release) {
  InterlockedExchangeAdd(&g_knChildSink, 3);
  InterlockedExchangeAdd(&g_knChildSink, LONG(Level2(parked, release)));
  return DWORD(g_knChildSink);
}

const int kntest::kLevelCallLines[3] = {__LINE__ - 16, __LINE__ - 10, __LINE__ - 4};

DWORD WINAPI ThreadFunc(LPVOID) {
  // An open in a folder that is not there: last error 3, last status
  // 0xC000003A; then the error alone is overwritten.
  wchar_t path[MAX_PATH + 64];
  DWORD n = GetTempPathW(MAX_PATH, path);
  std::wstring missing = std::wstring(path, n) + L"kn-no-such-folder-" + std::to_wstring(GetCurrentProcessId()) +
                         L"\\file.txt";
  HANDLE h = CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  SetLastError(4242);
  return Level3(g_side.parked, g_side.release);
}

__attribute__((noinline)) DWORD Recurse(int depth) {
  if (depth <= 1) return Level1(g_side.parked, g_side.release);
  InterlockedExchangeAdd(&g_knChildSink, depth);
  InterlockedExchangeAdd(&g_knChildSink, LONG(Recurse(depth - 1)));
  return DWORD(g_knChildSink);
}

namespace {

DWORD WINAPI DeepFunc(LPVOID) { return Recurse(kntest::kDeepCalls); }

ULONGLONG OwnCpuTime() {
  FILETIME c, e, k, u;
  if (!GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u)) return 0;
  return (ULONGLONG(k.dwHighDateTime) << 32 | k.dwLowDateTime) + (ULONGLONG(u.dwHighDateTime) << 32 | u.dwLowDateTime);
}

DWORD WINAPI SpinFunc(LPVOID) {
  HANDLE both[2] = {g_side.release, g_side.spinGo};
  while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    const ULONGLONG until = OwnCpuTime() + ULONGLONG(g_side.info->spinMs) * 10000;
    while (OwnCpuTime() < until)
      for (int i = 0; i < 100000; ++i) InterlockedExchangeAdd(&g_knChildSink, i);
    SetEvent(g_side.spinDone);
  }
  return 0;
}

DWORD WINAPI ChurnFunc(LPVOID) {
  InterlockedExchangeAdd(&g_knChildSink, 1);
  return 0;
}

std::wstring Named(const wchar_t* base, const wchar_t* what) { return std::wstring(base) + L"-" + what; }

bool OpenSide(const wchar_t* base) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, Named(base, L"info").c_str());
  if (!mapping) return false;
  g_side.info = static_cast<kntest::ThreadChildInfo*>(
      MapViewOfFile(mapping, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, sizeof(kntest::ThreadChildInfo)));
  g_side.ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"ready").c_str());
  g_side.release = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"release").c_str());
  g_side.spinGo = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"spingo").c_str());
  g_side.spinDone = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"spindone").c_str());
  g_side.parked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g_side.info && g_side.ready && g_side.release && g_side.spinGo && g_side.spinDone && g_side.parked;
}

// Starts a thread at the function and waits until it is parked.
HANDLE StartParked(LPTHREAD_START_ROUTINE fn, DWORD* tid) {
  ResetEvent(g_side.parked);
  HANDLE t = CreateThread(nullptr, 0, fn, nullptr, 0, tid);
  if (!t) return nullptr;
  HANDLE both[2] = {g_side.parked, t};
  if (WaitForMultipleObjects(2, both, FALSE, 60000) != WAIT_OBJECT_0) {
    CloseHandle(t);
    return nullptr;
  }
  return t;
}

int EndParked(HANDLE t) {
  int rc = WaitForSingleObject(g_side.release, 600000) == WAIT_OBJECT_0 ? 0 : 3;
  WaitForSingleObject(t, 60000);
  CloseHandle(t);
  return rc;
}

int ParkChild(const wchar_t* base) {
  if (!OpenSide(base)) return 2;
  g_side.info->threadFunc = reinterpret_cast<ULONG_PTR>(&ThreadFunc);
  HANDLE t = StartParked(ThreadFunc, &g_side.info->parkedTid);
  if (!t) return 2;
  SetEvent(g_side.ready);
  return EndParked(t);
}

int SpinChild(const wchar_t* base) {
  if (!OpenSide(base)) return 2;
  g_side.info->threadFunc = reinterpret_cast<ULONG_PTR>(&ThreadFunc);
  HANDLE t = StartParked(ThreadFunc, &g_side.info->parkedTid);
  if (!t) return 2;
  HANDLE spin = CreateThread(nullptr, 0, SpinFunc, nullptr, 0, &g_side.info->spinTid);
  if (!spin) return 2;
  SetEvent(g_side.ready);
  int rc = EndParked(t);
  WaitForSingleObject(spin, 60000);
  CloseHandle(spin);
  return rc;
}

int DeepChild(const wchar_t* base) {
  if (!OpenSide(base)) return 2;
  HANDLE t = StartParked(DeepFunc, &g_side.info->parkedTid);
  if (!t) return 2;
  SetEvent(g_side.ready);
  return EndParked(t);
}

int ChurnChild(const wchar_t* base) {
  if (!OpenSide(base)) return 2;
  constexpr int kAlive = 4;
  HANDLE threads[kAlive] = {};
  for (bool readySet = false; WaitForSingleObject(g_side.release, 0) != WAIT_OBJECT_0;) {
    for (HANDLE& t : threads) {
      if (t && WaitForSingleObject(t, 0) == WAIT_OBJECT_0) {
        CloseHandle(t);
        t = nullptr;
        InterlockedIncrement(&g_side.info->churned);
      }
      if (!t) t = CreateThread(nullptr, 0, ChurnFunc, nullptr, 0, nullptr);
    }
    if (!readySet) {
      SetEvent(g_side.ready);
      readySet = true;
    }
    Sleep(0);
  }
  for (HANDLE t : threads)
    if (t) {
      WaitForSingleObject(t, 60000);
      CloseHandle(t);
    }
  return 0;
}

testutil::ChildRole parkRole(L"kn-park", ParkChild);
testutil::ChildRole spinRole(L"kn-spin", SpinChild);
testutil::ChildRole deepRole(L"kn-deep", DeepChild);
testutil::ChildRole churnRole(L"kn-churn", ChurnChild);

}  // namespace

namespace kntest {

bool ThreadChild::Start(const wchar_t* role, const std::wstring& program) {
  static volatile LONG serial;
  const std::wstring base = testutil::BitnessName(L"kn-threads-") + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(InterlockedIncrement(&serial));
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ThreadChildInfo),
                                Named(base.c_str(), L"info").c_str());
  if (!mapping_) return false;
  info_ = static_cast<ThreadChildInfo*>(MapViewOfFile(mapping_, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0));
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, Named(base.c_str(), L"ready").c_str());
  release_ = CreateEventW(nullptr, TRUE, FALSE, Named(base.c_str(), L"release").c_str());
  spinGo_ = CreateEventW(nullptr, FALSE, FALSE, Named(base.c_str(), L"spingo").c_str());
  spinDone_ = CreateEventW(nullptr, FALSE, FALSE, Named(base.c_str(), L"spindone").c_str());
  const std::wstring path = program.empty() ? testutil::SelfPath() : program;
  programName_ = path.substr(path.find_last_of(L"\\/") + 1);
  bool ok = info_ && ready && release_ && spinGo_ && spinDone_ &&
            child_.StartCommand(L"\"" + path + L"\" --lk-child=" + role + L" " + base);
  HANDLE both[2] = {ready, child_.Handle()};
  ok = ok && WaitForMultipleObjects(2, both, FALSE, 300000) == WAIT_OBJECT_0;
  if (ready) CloseHandle(ready);
  return ok;
}

bool ThreadChild::RequestSpin(DWORD ms) {
  info_->spinMs = LONG(ms);
  return SetEvent(spinGo_) && WaitForSingleObject(spinDone_, 120000) == WAIT_OBJECT_0;
}

void ThreadChild::Release() {
  if (release_) SetEvent(release_);
}

ThreadChild::~ThreadChild() {
  Release();
  child_.WaitExit(60000);
  for (HANDLE h : {release_, spinGo_, spinDone_})
    if (h) CloseHandle(h);
  if (info_) UnmapViewOfFile(info_);
  if (mapping_) CloseHandle(mapping_);
}

std::wstring ThirtyTwoBitTestProgram() {
#ifdef _WIN64
  return testutil::SelfDir() + L"kinetra_tests.exe";
#else
  return L"";
#endif
}

}  // namespace kntest
