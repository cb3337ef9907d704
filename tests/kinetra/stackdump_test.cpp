#include "kinetra/stackdump.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "kinetra/procctl.h"
#include "kinetra/testseams.h"
#include "quarl/dbghelpbinder.h"
#include "tests/kinetra/threadchild.h"

namespace {

constexpr DWORD kDumpAccess = THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION;

bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && _wcsicmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// A process and a thread handle, closed at the end of the scope.
struct Target {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  Target(DWORD pid, DWORD tid, DWORD threadAccess = kDumpAccess) {
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    thread = OpenThread(threadAccess, FALSE, tid);
  }
  ~Target() {
    if (thread) CloseHandle(thread);
    if (process) CloseHandle(process);
  }
};

// The thread's suspend count, read by resuming it once and suspending it again
// (which works at the highest count too, where one more suspension fails).
DWORD SuspendCount(DWORD tid) {
  HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
  if (!t) return DWORD(-1);
  DWORD count = ResumeThread(t);
  if (count != DWORD(-1) && count > 0) SuspendThread(t);
  CloseHandle(t);
  return count;
}

std::string Describe(const _SI_STACKDUMP& dump) {
  std::string text;
  for (DWORD i = 0; i < dump.GetFrameCount(); ++i) {
    _SI_STACKFRAME f = dump.GetFrame(i);
    char line[1200];
    snprintf(line, sizeof line, "%2lu %ls | %ls\n", static_cast<unsigned long>(i), f.GetDisplayName(),
             f.GetSourceStr());
    text += line;
  }
  return text;
}

// ---- live walks of a child's thread ----------------------------------------

void ExpectThreeLevels(kntest::ThreadChild& child) {
  const DWORD tid = child.Info().parkedTid;
  Target target(child.Pid(), tid);
  ASSERT_TRUE(target.process && target.thread);
  _SI_STACKDUMP dump;
  ASSERT_TRUE(dump.CreateStackDump(target.process, target.thread, nullptr)) << GetLastError();
  SCOPED_TRACE(Describe(dump));

  // Stopped in the system's wait: frame 0 in ntdll, which has no symbol there.
  const std::wstring frame0 = dump.GetFrame(0).GetDisplayName();
  const std::wstring ntdll = L"ntdll.dll+";
  EXPECT_TRUE(frame0.size() == ntdll.size() + 8 && _wcsnicmp(frame0.c_str(), ntdll.c_str(), ntdll.size()) == 0)
      << frame0;

  DWORD first = 0;
  while (first < dump.GetFrameCount() && wcscmp(dump.GetFrame(first).GetSymbolUndc(), L"Level1") != 0) ++first;
  ASSERT_LT(first + 2, dump.GetFrameCount());
  for (DWORD k = 0; k < 3; ++k) {
    const _SI_STACKFRAME f = dump.GetFrame(first + k);
    const std::wstring name = L"Level" + std::to_wstring(k + 1);
    EXPECT_EQ(name, f.GetSymbolUndc());
    ASSERT_NE(0u, f.GetSymbolOffset());
    EXPECT_EQ(child.ProgramName() + L"!" + name + L"() + " + std::to_wstring(f.GetSymbolOffset()) + L" Bytes",
              f.GetDisplayName());
    EXPECT_TRUE(EndsWith(f.GetModuleImage(), L"\\" + child.ProgramName())) << f.GetModuleImage();
    EXPECT_GT(f.GetProgramCounter(), f.GetModuleBase());
    EXPECT_TRUE(f.GetSourceOK());
    EXPECT_TRUE(EndsWith(f.GetSourceFile(), L"threadchild.cpp")) << f.GetSourceFile();
    EXPECT_EQ(DWORD(kntest::kLevelCallLines[k]), f.GetSourceLine());
    EXPECT_NE(0u, f.GetReturnAddress());
  }
  // Resumed as it was found, and it runs on: it ends when told to.
  EXPECT_EQ(0u, SuspendCount(tid));
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

TEST(StackDumpSpawn, ThreeLevelsOfAChildOfTheSameBitness) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  ExpectThreeLevels(child);
}

#ifdef _WIN64
TEST(StackDumpSpawn, ThreeLevelsOfAThirtyTwoBitChild) {
  const std::wstring program = kntest::ThirtyTwoBitTestProgram();
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(program.c_str()));
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park", program));
  ExpectThreeLevels(child);
}
#endif

TEST(StackDumpSpawn, DeepRecursionFillsTheRoomAndNoMore) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-deep"));
  Target target(child.Pid(), child.Info().parkedTid);
  ASSERT_TRUE(target.process && target.thread);
  _SI_STACKDUMP dump;
  ASSERT_TRUE(dump.CreateStackDump(target.process, target.thread, L"deep"));
  EXPECT_EQ(DWORD(_SI_STACKDUMP::kMaxFrames), dump.GetFrameCount());
  EXPECT_STREQ(L"Recurse", dump.GetFrame(_SI_STACKDUMP::kMaxFrames - 1).GetSymbolUndc());
  EXPECT_EQ(0u, dump.GetFrame(_SI_STACKDUMP::kMaxFrames).GetProgramCounter());
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
  EXPECT_EQ(0u, SuspendCount(child.Info().parkedTid));
}

// A thread paused by the user stays paused; an attempt that cannot stop or
// read the thread fails and leaves its suspend count as it was.
// Pauses a thread as the user does (recorded), and takes the pause and its
// record back at the end of the scope.
struct UserPause {
  DWORD tid;
  bool paused;
  explicit UserPause(DWORD t) : tid(t), paused(PRM_SuspendThread(t) != FALSE) {}
  ~UserPause() {
    if (paused) PRM_ResumeThread(tid);
  }
};

void ExpectSuspendCountLeftAsFound(kntest::ThreadChild& child) {
  const DWORD tid = child.Info().parkedTid;
  {
    UserPause pause(tid);
    ASSERT_TRUE(pause.paused);
    Target target(child.Pid(), tid);
    _SI_STACKDUMP dump;
    EXPECT_TRUE(dump.CreateStackDump(target.process, target.thread, nullptr));
    EXPECT_GT(dump.GetFrameCount(), 3u);
    EXPECT_TRUE(PRM_IsThreadSuspended(tid));
    EXPECT_EQ(1u, SuspendCount(tid));
  }
  EXPECT_FALSE(PRM_IsThreadSuspended(tid));
  EXPECT_EQ(0u, SuspendCount(tid));

  const struct {
    const char* what;
    DWORD access;
    bool saturate;  // suspended as often as the system allows beforehand
  } rows[] = {
      {"no right to suspend", THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, false},
      {"no right to read the registers", THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, false},
      {"suspend count at its maximum", kDumpAccess, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HANDLE full = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
    ASSERT_NE(nullptr, full);
    DWORD before = 0;
    if (row.saturate)
      while (SuspendThread(full) != DWORD(-1)) ++before;
    {
      Target target(child.Pid(), tid, row.access);
      ASSERT_NE(nullptr, target.thread);
      _SI_STACKDUMP dump;
      EXPECT_FALSE(dump.CreateStackDump(target.process, target.thread, nullptr));
      EXPECT_NE(DWORD(ERROR_SUCCESS), GetLastError());
      EXPECT_EQ(0u, dump.GetFrameCount());
    }
    EXPECT_EQ(before, SuspendCount(tid));
    while (before--) ResumeThread(full);
    CloseHandle(full);
  }
  EXPECT_EQ(0u, SuspendCount(tid));
}

TEST(StackDumpSpawn, SuspendCountOfAChildOfTheSameBitnessIsLeftAsFound) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  ExpectSuspendCountLeftAsFound(child);
}

#ifdef _WIN64
TEST(StackDumpSpawn, SuspendCountOfAThirtyTwoBitChildIsLeftAsFound) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park", kntest::ThirtyTwoBitTestProgram()));
  ExpectSuspendCountLeftAsFound(child);
}
#endif

// ---- frame descriptions -----------------------------------------------------

// A symbol record with room for a long name behind it.
struct SymbolRecord {
  alignas(IMAGEHLP_SYMBOL64) char bytes[sizeof(IMAGEHLP_SYMBOL64) + 1024] = {};
  IMAGEHLP_SYMBOL64& record = *reinterpret_cast<IMAGEHLP_SYMBOL64*>(bytes);
  explicit SymbolRecord(const char* name) {
    record.SizeOfStruct = sizeof record;
    record.MaxNameLength = 1024;
    std::strncpy(bytes + offsetof(IMAGEHLP_SYMBOL64, Name), name, 1024);
  }
};

TEST(StackFrame, DescriptionsByWhatIsKnown) {
  IMAGEHLP_MODULEW64 module = {};
  module.SizeOfStruct = quarl::kModuleInfoW64Size;
  wcscpy(module.ImageName, L"C:\\some\\where\\m.dll");
  module.BaseOfImage = 0x10000000;
  IMAGEHLP_LINE64 line = {};
  line.SizeOfStruct = sizeof line;
  char file[] = "C:\\src\\f.cpp";
  line.FileName = file;
  line.LineNumber = 12;
  const std::string longName(600, 'a');
  SymbolRecord plain("F"), mangled("?Fn@@YAXH@Z"), overlong(longName.c_str());

  const struct {
    const char* what;
    DWORD64 pc;
    const IMAGEHLP_SYMBOL64* symbol;
    DWORD64 displacement;
    bool withModule;
    const wchar_t* display;
  } rows[] = {
      {"symbol at its start", 0x10001000, &plain.record, 0, true, L"m.dll!F()"},
      {"16 bytes in", 0x10001010, &plain.record, 16, true, L"m.dll!F() + 16 Bytes"},
      {"module without symbol", 0x100012AB, nullptr, 0, true, L"m.dll+000012AB"},
      {"nothing known", 0x0040ABCD, nullptr, 0, false, L"0x0040ABCD"},
      {"nothing known above 4 GB", 0x140001000ull, nullptr, 0, false, L"0x140001000"},
      {"symbol without module", 0x0040ABCD, &plain.record, 0, false, L"0x0040ABCD"},
      {"decorated name", 0x10001000, &mangled.record, 0, true, L"m.dll!Fn()"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    _SI_STACKFRAME f;
    ASSERT_TRUE(f.LoadInfo(row.pc, row.pc + 5, row.symbol, row.displacement, row.withModule ? &module : nullptr,
                           nullptr, 0));
    EXPECT_STREQ(row.display, f.GetDisplayName());
    EXPECT_EQ(row.pc, f.GetProgramCounter());
    EXPECT_EQ(row.pc + 5, f.GetReturnAddress());
    EXPECT_EQ(row.symbol != nullptr, f.GetSymbolOK() != FALSE);
    EXPECT_EQ(row.withModule, f.GetModuleOK() != FALSE);
    EXPECT_FALSE(f.GetSourceOK());
    EXPECT_STREQ(L"", f.GetSourceStr());
  }

  _SI_STACKFRAME f;
  f.LoadInfo(0x10001000, 0, &mangled.record, 0, &module, &line, 3);
  EXPECT_STREQ(L"?Fn@@YAXH@Z", f.GetSymbolName());
  EXPECT_STREQ(L"Fn", f.GetSymbolUndc());
  EXPECT_STREQ(L"void __cdecl Fn(int)", f.GetSymbolDecl());
  EXPECT_STREQ(L"C:\\some\\where\\m.dll", f.GetModuleImage());
  EXPECT_EQ(0x10000000u, f.GetModuleBase());
  EXPECT_TRUE(f.GetSourceOK());
  EXPECT_STREQ(L"C:\\src\\f.cpp", f.GetSourceFile());
  EXPECT_EQ(12u, f.GetSourceLine());
  EXPECT_EQ(3u, f.GetSourceOffset());
  EXPECT_STREQ(L"C:\\src\\f.cpp(12) + 3 Bytes", f.GetSourceStr());

  // Texts are cut to their fields.
  f.LoadInfo(0x10001000, 0, &overlong.record, 16, &module, nullptr, 0);
  EXPECT_EQ(size_t(_SI_STACKFRAME::kTextChars - 1), wcslen(f.GetSymbolName()));
  EXPECT_EQ(size_t(_SI_STACKFRAME::kTextChars - 1), wcslen(f.GetSymbolUndc()));
  EXPECT_EQ(L"m.dll!" + std::wstring(_SI_STACKFRAME::kTextChars - 1, L'a') + L"() + 16 Bytes",
            std::wstring(f.GetDisplayName()));
  std::wstring longPath = L"C:\\" + std::wstring(300, L'p') + L"\\m.dll";
  module.ImageName[0] = 0;
  wcsncpy(module.ImageName, longPath.c_str(), 255);
  f.LoadInfo(0x10001000, 0, nullptr, 0, &module, nullptr, 0);
  EXPECT_EQ(size_t(_SI_STACKFRAME::kTextChars - 1), wcslen(f.GetModuleImage()));
}

// ---- walks of threads of this process ----------------------------------------

DWORD WINAPI WaitOnEvent(LPVOID event) { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

// A thread of this process waiting on an event until the end of the scope.
struct OwnWaiter {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitOnEvent, event, 0, &tid);
  ~OwnWaiter() {
    SetEvent(event);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(event);
  }
};

TEST(StackDumpRemoteRead, AThreadDumpsItselfAndCopiesOwnTheirFrames) {
  HANDLE self = OpenThread(kDumpAccess, FALSE, GetCurrentThreadId());
  ASSERT_NE(nullptr, self);
  _SI_STACKDUMP dump;
  ASSERT_TRUE(dump.CreateStackDump(GetCurrentProcess(), self, L"self"));
  const DWORD count = dump.GetFrameCount();
  bool sawCaller = false;
  for (DWORD i = 0; i < count; ++i)
    sawCaller = sawCaller || wcsstr(dump.GetFrame(i).GetSymbolUndc(), L"CreateStackDump") != nullptr;
  EXPECT_TRUE(sawCaller) << Describe(dump);
  // A second walk replaces the first.
  ASSERT_TRUE(dump.CreateStackDump(GetCurrentProcess(), self, nullptr));
  EXPECT_EQ(count, dump.GetFrameCount());
  CloseHandle(self);

  _SI_STACKDUMP copy(dump);
  _SI_STACKDUMP assigned;
  assigned = copy;
  const std::string before = Describe(dump);
  dump.Delete();
  EXPECT_EQ(0u, dump.GetFrameCount());
  EXPECT_EQ(before, Describe(copy));
  copy.Delete();
  EXPECT_EQ(before, Describe(assigned));
  assigned = assigned;
  EXPECT_EQ(before, Describe(assigned));
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

LONG g_cleanups;
BOOL WINAPI CountedCleanup(HANDLE process) {
  InterlockedIncrement(&g_cleanups);
  return quarl::GetDbgHelp().SymCleanup(process);
}
BOOL WINAPI RefusedInitialize(HANDLE, PCSTR, BOOL) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
LONG g_framesLeft;
void* ScarceFrames(size_t bytes) {
  return InterlockedDecrement(&g_framesLeft) >= 0 ? HeapAlloc(GetProcessHeap(), 0, bytes) : nullptr;
}

TEST(StackDumpRemoteRead, FailuresReturnZeroAndLeaveNothingBehind) {
  OwnWaiter waiter;
  Target target(GetCurrentProcessId(), waiter.tid);
  ASSERT_TRUE(target.process && target.thread);
  kinetra::SeamsGuard seams;
  quarl::DBGHELP_ENTRIES engine = quarl::GetDbgHelp();
  engine.SymCleanup = CountedCleanup;
  seams->symbolEngine = &engine;

  _SI_STACKDUMP dump;
  ASSERT_TRUE(dump.CreateStackDump(target.process, target.thread, nullptr));
  const DWORD frames = dump.GetFrameCount();
  ASSERT_GT(frames, 2u);
  EXPECT_EQ(1, g_cleanups);

  // No memory for the third frame: no frame is kept, the handler is cleaned
  // up and the thread runs.
  g_framesLeft = 2;
  seams->allocateStackFrame = ScarceFrames;
  EXPECT_FALSE(dump.CreateStackDump(target.process, target.thread, nullptr));
  EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_EQ(0u, dump.GetFrameCount());
  EXPECT_EQ(2, g_cleanups);
  EXPECT_EQ(0u, SuspendCount(waiter.tid));
  seams->allocateStackFrame = nullptr;

  // The symbol handler does not start: nothing else happens.
  engine.SymInitialize = RefusedInitialize;
  EXPECT_FALSE(dump.CreateStackDump(target.process, target.thread, nullptr));
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ(2, g_cleanups);
  EXPECT_EQ(0u, dump.GetFrameCount());
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// A thread of this process that takes the heap's lock all the time: the walk
// must never wait for that lock while it holds the thread stopped.
volatile LONG g_stopBusy;
DWORD WINAPI AllocateAndFree(LPVOID) {
  while (!g_stopBusy) {
    void* p = HeapAlloc(GetProcessHeap(), 0, 64);
    HeapFree(GetProcessHeap(), 0, p);
  }
  return 0;
}

struct BusyDumps {
  DWORD tid;
  int dumps;
  int succeeded;
};

DWORD WINAPI DumpRepeatedly(LPVOID param) {
  auto job = static_cast<BusyDumps*>(param);
  Target target(GetCurrentProcessId(), job->tid);
  for (int i = 0; i < job->dumps; ++i) {
    _SI_STACKDUMP dump;
    if (dump.CreateStackDump(target.process, target.thread, nullptr) && dump.GetFrameCount() > 0) ++job->succeeded;
  }
  return 0;
}

BOOL WINAPI NoSymbol(HANDLE, DWORD64, PDWORD64, PIMAGEHLP_SYMBOL64) { return FALSE; }
BOOL WINAPI NoLine(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64) { return FALSE; }

TEST(StackDumpThreaded, DumpsOfABusyThreadOfThisProcessNeverStall) {
  // Symbols and lines are not looked up: they cost time and have nothing to do
  // with stopping the thread.
  kinetra::SeamsGuard seams;
  quarl::DBGHELP_ENTRIES engine = quarl::GetDbgHelp();
  engine.SymGetSymFromAddr64 = NoSymbol;
  engine.SymGetLineFromAddr64 = NoLine;
  seams->symbolEngine = &engine;
  g_stopBusy = 0;
  BusyDumps job = {0, 20, 0};
  HANDLE busy = CreateThread(nullptr, 0, AllocateAndFree, nullptr, 0, &job.tid);
  ASSERT_NE(nullptr, busy);
  HANDLE dumper = CreateThread(nullptr, 0, DumpRepeatedly, &job, 0, nullptr);
  ASSERT_NE(nullptr, dumper);
  // A walk that stalls on the heap's lock never ends: the bound is generous.
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(dumper, 300000));
  EXPECT_EQ(job.dumps, job.succeeded);
  g_stopBusy = 1;
  WaitForSingleObject(busy, INFINITE);
  CloseHandle(busy);
  CloseHandle(dumper);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace
