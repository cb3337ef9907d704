// Emptying the working sets: which processes, the handles it leaves behind,
// and one pass for requests that race.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/trim.h"

namespace {

// A system of a few processes, in the order a snapshot lists them: under Wine
// the first entry is a real process and there is no idle process at all; on
// Windows the idle process (PID 0) comes first. Both orders are served.
struct FakeSystem {
  std::vector<DWORD> pids;
  std::set<DWORD> unopenable;
  std::set<DWORD> trimmed;
  LONG openHandles = 0;
  HANDLE gate = nullptr;     // when set, a pass waits for it before its snapshot
  HANDLE entered = nullptr;  // set when a pass has begun
  volatile LONG passes = 0;
};
FakeSystem* g_system;

BOOL FakeForEach(void (*each)(DWORD, void*), void* context) {
  InterlockedIncrement(&g_system->passes);
  if (g_system->entered) SetEvent(g_system->entered);
  if (g_system->gate) WaitForSingleObject(g_system->gate, INFINITE);
  for (DWORD pid : g_system->pids) each(pid, context);
  return TRUE;
}
HANDLE WINAPI FakeOpen(DWORD access, BOOL, DWORD pid) {
  if (access != PROCESS_SET_QUOTA || g_system->unopenable.count(pid)) return nullptr;
  InterlockedIncrement(&g_system->openHandles);
  return reinterpret_cast<HANDLE>(ULONG_PTR(pid) * 4 + 0x1000);
}
BOOL WINAPI FakeSetWorkingSet(HANDLE h, SIZE_T minimum, SIZE_T maximum) {
  if (minimum != SIZE_T(-1) || maximum != SIZE_T(-1)) return FALSE;
  g_system->trimmed.insert(DWORD((ULONG_PTR(h) - 0x1000) / 4));
  return TRUE;
}
BOOL WINAPI FakeClose(HANDLE) {
  InterlockedDecrement(&g_system->openHandles);
  return TRUE;
}
const heapgauge::TRIM_ENV kFakeEnv = {FakeForEach, FakeOpen, FakeSetWorkingSet, FakeClose};

TEST(Trim, EveryProcessButTheIdleOneByItsPid) {
  struct Case {
    const char* what;
    std::vector<DWORD> pids;
  } cases[] = {
      {"Wine: no idle process, a real one first", {32, 36, 0x44, 400}},
      {"Windows: the idle process first", {0, 4, 36, 400}},
      {"the idle process elsewhere", {32, 0, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem sys;
    sys.pids = c.pids;
    sys.unopenable = {36};  // skipped silently
    g_system = &sys;
    const DWORD trimmed = heapgauge::TrimWorkingSets(kFakeEnv);
    std::set<DWORD> want;
    for (DWORD pid : c.pids)
      if (pid != 0 && pid != 36) want.insert(pid);
    EXPECT_EQ(want, sys.trimmed);
    EXPECT_EQ(want.size(), trimmed);
    EXPECT_EQ(0, sys.openHandles);  // every handle opened was closed
    g_system = nullptr;
  }
}

// The system's handle table (class 16): one record per open handle of every
// process. Wine's own handle counts (GetProcessHandleCount, the snapshot's
// count) stay at what they were, so the table is counted instead.
struct HANDLE_ENTRY {
  USHORT UniqueProcessId;
  USHORT CreatorBackTraceIndex;
  UCHAR ObjectTypeIndex;
  UCHAR HandleAttributes;
  USHORT HandleValue;
  PVOID Object;
  ULONG GrantedAccess;
};
struct HANDLE_TABLE {
  ULONG NumberOfHandles;
  HANDLE_ENTRY Handles[1];
};

// Handles this process holds; -1 when the table cannot be read.
long OwnHandleCount() {
  using PFN = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<PFN>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::vector<BYTE> buf(1 << 16);
  for (;;) {
    ULONG got = 0;
    LONG status = query(16, buf.data(), ULONG(buf.size()), &got);
    if (status == 0) break;
    if (status != static_cast<LONG>(0xC0000004) || buf.size() > (64u << 20)) return -1;
    buf.resize(buf.size() * 2);
  }
  const auto table = reinterpret_cast<const HANDLE_TABLE*>(buf.data());
  const size_t room = (buf.size() - offsetof(HANDLE_TABLE, Handles)) / sizeof(HANDLE_ENTRY);
  long n = 0;
  for (ULONG i = 0; i < table->NumberOfHandles && i < room; ++i)
    n += table->Handles[i].UniqueProcessId == USHORT(GetCurrentProcessId());
  return n;
}

TEST(Trim, TwentyRealPassesLeaveTheHandleCountAsItWas) {
  heapgauge::TrimWorkingSets(heapgauge::RealTrimEnv());  // anything a first call sets up for good
  const long before = OwnHandleCount();
  ASSERT_GT(before, 0);
  DWORD trimmed = 0;
  for (int i = 0; i < 20; ++i) trimmed = heapgauge::TrimWorkingSets(heapgauge::RealTrimEnv());
  const long after = OwnHandleCount();
  EXPECT_GE(trimmed, 1u);  // this process at least
  EXPECT_EQ(before, after);
}

struct Racer {
  HANDLE go;
  BOOL started;
};
DWORD WINAPI Race(LPVOID p) {
  auto r = static_cast<Racer*>(p);
  WaitForSingleObject(r->go, INFINITE);
  r->started = heapgauge::StartTrim();
  return 0;
}

TEST(TrimThreaded, RacingRequestsStartOnePass) {
  FakeSystem sys;
  sys.pids = {4, 8};
  sys.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  sys.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_system = &sys;
  heapgauge::SetTrimEnv(&kFakeEnv);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Racer racers[4] = {{go, FALSE}, {go, FALSE}, {go, FALSE}, {go, FALSE}};
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) threads[i] = CreateThread(nullptr, 0, Race, &racers[i], 0, nullptr);
  SetEvent(go);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(4, threads, TRUE, 60000));
  // The pass is held at its start, so every request came while it ran.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sys.entered, 60000));
  int started = 0;
  for (const Racer& r : racers) started += r.started ? 1 : 0;
  EXPECT_EQ(1, started);
  EXPECT_TRUE(heapgauge::IsTrimRunning());
  EXPECT_FALSE(heapgauge::StartTrim());
  SetEvent(sys.gate);
  ASSERT_TRUE(heapgauge::WaitForTrim(60000));
  EXPECT_FALSE(heapgauge::IsTrimRunning());
  EXPECT_EQ(1, sys.passes);
  EXPECT_EQ((std::set<DWORD>{4, 8}), sys.trimmed);
  // Once it has ended, the next request starts a pass again.
  HANDLE gate = sys.gate;
  sys.gate = nullptr;
  EXPECT_TRUE(heapgauge::StartTrim());
  ASSERT_TRUE(heapgauge::WaitForTrim(60000));
  EXPECT_EQ(2, sys.passes);
  heapgauge::SetTrimEnv(nullptr);
  g_system = nullptr;
  for (HANDLE h : threads) CloseHandle(h);
  for (HANDLE h : {go, sys.entered, gate}) CloseHandle(h);
}

}  // namespace
