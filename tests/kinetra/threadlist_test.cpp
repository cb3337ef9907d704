#include "kinetra/threadlist.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"
#include "tests/kinetra/threadchild.h"

namespace {

std::wstring DisplayOf(PD_THREADENTRY* e) {
  wchar_t text[PD_THREADENTRY::kTextChars];
  e->CopyDisplayStr(text, PD_THREADENTRY::kTextChars);
  return text;
}

std::wstring ModuleOf(PD_THREADENTRY* e) {
  wchar_t text[PD_THREADENTRY::kTextChars];
  e->CopyModuleName(text, PD_THREADENTRY::kTextChars);
  return text;
}

ULONGLONG U64(const FILETIME& ft) { return ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }

// ---- a thread source and a symbol engine of the test's own ------------------

struct FakeThread {
  DWORD tid;
  ULONGLONG creation;
  ULONGLONG cpu;  // 100 ns units
  ULONG_PTR start;
};

struct FakeSource {
  DWORD pid = 0;
  std::vector<FakeThread> threads;
  DWORD tick = 0;
  std::vector<kinetra::KN_MODULE_RANGE> modules;
  LONG moduleSnapshots = 0;
};
FakeSource g_source;

DWORD FakeThreadIds(DWORD pid, DWORD* tids, DWORD capacity) {
  if (pid != g_source.pid) return 0;
  for (DWORD i = 0; i < g_source.threads.size() && i < capacity; ++i) tids[i] = g_source.threads[i].tid;
  return DWORD(g_source.threads.size());
}

BOOL FakeSampleThread(DWORD tid, DWORD pid, kinetra::KN_THREAD_SAMPLE* out) {
  if (pid != g_source.pid) return FALSE;
  for (const FakeThread& t : g_source.threads) {
    if (t.tid != tid) continue;
    out->opened = TRUE;
    out->timesOK = TRUE;
    out->creation = FILETIME{DWORD(t.creation), DWORD(t.creation >> 32)};
    out->user = FILETIME{DWORD(t.cpu), DWORD(t.cpu >> 32)};
    out->startAddress = t.start;
    out->blockOK = TRUE;
    out->lastError = tid;
    return TRUE;
  }
  return FALSE;
}

DWORD WINAPI FakeTicks() { return g_source.tick; }

DWORD FakeModules(DWORD, kinetra::KN_MODULE_RANGE* modules, DWORD capacity) {
  InterlockedIncrement(&g_source.moduleSnapshots);
  for (DWORD i = 0; i < g_source.modules.size() && i < capacity; ++i) modules[i] = g_source.modules[i];
  return DWORD(g_source.modules.size());
}

DWORD WINAPI FakeSetOptions(DWORD options) { return options; }
BOOL WINAPI FakeInitialize(HANDLE, PCSTR, BOOL) { return TRUE; }
BOOL WINAPI FailingInitialize(HANDLE, PCSTR, BOOL) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI FakeCleanup(HANDLE) { return TRUE; }

// Every address is a function named after it, in a module at its 64 KB boundary.
BOOL WINAPI FakeSymbol(HANDLE, DWORD64 address, PDWORD64 displacement, PIMAGEHLP_SYMBOL64 symbol) {
  std::snprintf(symbol->Name, symbol->MaxNameLength, "Func%llX", static_cast<unsigned long long>(address));
  *displacement = 0;
  return TRUE;
}

BOOL WINAPI FakeModuleInfo(HANDLE, DWORD64 address, PIMAGEHLP_MODULEW64 module) {
  if (module->SizeOfStruct > sizeof *module) return FALSE;
  quarl::CopyW(module->ImageName, 256, L"C:\\fake\\faked.exe");
  module->BaseOfImage = address & ~DWORD64(0xFFFF);
  return TRUE;
}

quarl::DBGHELP_ENTRIES FakeEngine() {
  quarl::DBGHELP_ENTRIES e = {};
  e.SymSetOptions = FakeSetOptions;
  e.SymInitialize = FakeInitialize;
  e.SymCleanup = FakeCleanup;
  e.SymGetSymFromAddr64 = FakeSymbol;
  e.SymGetModuleInfoW64 = FakeModuleInfo;
  return e;
}

class FakeThreadSource : public ::testing::Test {
 protected:
  void SetUp() override {
    g_source = FakeSource{};
    g_source.pid = GetCurrentProcessId();  // the symbol thread opens it
    g_source.tick = 1000;
    engine_ = FakeEngine();
    seams_->processThreadIds = FakeThreadIds;
    seams_->sampleThread = FakeSampleThread;
    seams_->processModules = FakeModules;
    seams_->ticks = FakeTicks;
    seams_->symbolEngine = &engine_;
  }

  kinetra::SeamsGuard seams_;
  quarl::DBGHELP_ENTRIES engine_;
};

// One refresh per row: the threads the source lists, and the list expected.
TEST_F(FakeThreadSource, EntriesFollowTheThreadsByIdAndCreationTime) {
  struct Expected {
    DWORD tid;
    ULONGLONG creation;
    double usage;
    const wchar_t* display;
  };
  struct Row {
    const char* what;
    DWORD pid;  // 0: this process
    DWORD tick;
    std::vector<FakeThread> threads;
    std::vector<Expected> expected;
  };
  const DWORD other = 0xFFFFFFF0;  // no process: the symbol handler cannot start for it
  const Row rows[] = {
      {"first pass: no usage yet",
       0,
       1000,
       {{100, 5000, 0, 0x401000}, {101, 5000, 0, 0x402000}},
       {{100, 5000, 0.0, L"faked.exe!Func401000()"}, {101, 5000, 0.0, L"faked.exe!Func402000()"}}},
      {"101 ends, 102 is appended; 100 used 250 ms in a second",
       0,
       2000,
       {{100, 5000, 2500000, 0x401000}, {102, 7000, 0, 0x403000}},
       {{100, 5000, 25.0, L"faked.exe!Func401000()"}, {102, 7000, 0.0, L"faked.exe!Func403000()"}}},
      {"ID 100 worn by a new thread: a fresh entry at the end, no usage",
       0,
       3000,
       {{102, 7000, 0, 0x403000}, {100, 9000, 100, 0x404000}},
       {{102, 7000, 0.0, L"faked.exe!Func403000()"}, {100, 9000, 0.0, L"faked.exe!Func404000()"}}},
      {"another process: everything before goes",
       other,
       4000,
       {{200, 1000, 0, 0x405000}},
       {{200, 1000, 0.0, L""}}},
  };
  PD_THREADLIST list;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_source.pid = row.pid ? row.pid : GetCurrentProcessId();
    g_source.tick = row.tick;
    g_source.threads = row.threads;
    ASSERT_TRUE(list.QueryThreadList(g_source.pid));
    ASSERT_TRUE(list.WaitForSymbols(60000));
    ASSERT_EQ(row.expected.size(), list.GetThreadCount());
    for (DWORD i = 0; i < row.expected.size(); ++i) {
      const Expected& want = row.expected[i];
      PD_THREADENTRY* e = list.GetThread(i);
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(e, list.FindThread(want.tid));
      EXPECT_EQ(want.tid, e->GetThreadID());
      EXPECT_EQ(want.creation, U64(e->GetCreationTime()));
      EXPECT_DOUBLE_EQ(want.usage, e->GetCPUUsage());
      EXPECT_EQ(std::wstring(want.display), DisplayOf(e));
    }
    EXPECT_EQ(nullptr, list.GetThread(list.GetThreadCount()));
  }
}

TEST_F(FakeThreadSource, AnEntryAskedAgainForAReusedIdStartsOver) {
  g_source.threads = {{100, 5000, 2500000, 0x401000}};
  PD_THREADENTRY e;
  ASSERT_TRUE(e.QueryData(100, g_source.pid));
  e.SetModuleInfo(L"old.dll", 0x400000);
  e.SetDisplayStr(L"old.dll!Old()");
  g_source.tick += 1000;
  g_source.threads = {{100, 9000, 100, 0x504000}};
  ASSERT_TRUE(e.QueryData(100, g_source.pid));
  EXPECT_EQ(9000u, U64(e.GetCreationTime()));
  EXPECT_EQ(0.0, e.GetCPUUsage());
  EXPECT_EQ(ULONG_PTR(0x504000), e.GetStartAddress());
  EXPECT_EQ(L"", ModuleOf(&e));
  EXPECT_EQ(L"", DisplayOf(&e));
}

TEST_F(FakeThreadSource, WithoutTheSymbolHandlerModulesComeFromOneSnapshotPerRound) {
  engine_.SymInitialize = FailingInitialize;
  g_source.modules = {{0x400000, 0x10000, L"a.exe"}, {0x10000000, 0x5000, L"b.dll"}};
  g_source.threads = {{100, 1, 0, 0x401000}, {101, 1, 0, 0x10004FFF}, {102, 1, 0, 0x400000}, {103, 1, 0, 0x7000000}};
  PD_THREADLIST list;
  ASSERT_TRUE(list.QueryThreadList(g_source.pid));
  ASSERT_TRUE(list.WaitForSymbols(60000));
  EXPECT_EQ(1, g_source.moduleSnapshots);
  const struct {
    DWORD tid;
    const wchar_t* module;
    ULONG_PTR base;
  } want[] = {{100, L"a.exe", 0x400000}, {101, L"b.dll", 0x10000000}, {102, L"", 0}, {103, L"", 0}};
  for (const auto& w : want) {
    PD_THREADENTRY* e = list.FindThread(w.tid);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(std::wstring(w.module), ModuleOf(e)) << w.tid;
    EXPECT_EQ(w.base, e->GetModuleBaseAddress()) << w.tid;
    EXPECT_EQ(L"", DisplayOf(e)) << w.tid;
  }
}

HANDLE g_entered;
BOOL WINAPI SignallingInitialize(HANDLE, PCSTR, BOOL) {
  SetEvent(g_entered);
  return TRUE;
}

// The symbol thread takes the lock of the application runtime, the one the
// program's own resolver and viewer take: not a lock of the library's own.
TEST_F(FakeThreadSource, SymbolThreadWaitsForTheRuntimesDebugHelpLock) {
  g_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  engine_.SymInitialize = SignallingInitialize;
  g_source.threads = {{100, 1, 0, 0x401000}};
  PD_THREADLIST list;
  quarl::EnterDbgHelpLock();
  ASSERT_TRUE(list.QueryThreadList(g_source.pid));
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(g_entered, 300));
  quarl::LeaveDbgHelpLock();
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(g_entered, 60000));
  ASSERT_TRUE(list.WaitForSymbols(60000));
  EXPECT_EQ(L"faked.exe!Func401000()", DisplayOf(list.GetThread(0)));
  CloseHandle(g_entered);
}

TEST_F(FakeThreadSource, UpdateTakesTimesAndContextSwitchesFromTheRecord) {
  g_source.threads = {{100, 5000, 0, 0x401000}};
  PD_THREADENTRY e;
  kinetra::KN_SYSTEM_THREAD_INFORMATION record = {};
  record.ClientId.UniqueThread = reinterpret_cast<HANDLE>(ULONG_PTR(100));
  EXPECT_FALSE(e.Update(&record));  // not ready
  ASSERT_TRUE(e.QueryData(100, g_source.pid));
  record.CreateTime.QuadPart = 5000;
  record.UserTime.QuadPart = 1000000;
  record.ContextSwitches = 10;
  record.ThreadState = 5;
  g_source.tick += 1000;
  ASSERT_TRUE(e.Update(&record));
  EXPECT_EQ(0u, e.GetContextSwitchDelta());
  EXPECT_EQ(5u, e.GetState());
  EXPECT_DOUBLE_EQ(10.0, e.GetCPUUsage());
  record.UserTime.QuadPart = 3000000;
  record.ContextSwitches = 25;
  g_source.tick += 1000;
  ASSERT_TRUE(e.Update(&record));
  EXPECT_EQ(15u, e.GetContextSwitchDelta());
  EXPECT_DOUBLE_EQ(20.0, e.GetCPUUsage());
  record.ClientId.UniqueThread = reinterpret_cast<HANDLE>(ULONG_PTR(101));
  EXPECT_FALSE(e.Update(&record));
}

TEST(ThreadList, NothingBeforeTheFirstRefresh) {
  PD_THREADLIST list;
  EXPECT_FALSE(list.IsReady());
  EXPECT_EQ(0u, list.GetThreadCount());
  EXPECT_EQ(nullptr, list.GetThread(0));
  EXPECT_EQ(nullptr, list.FindThread(GetCurrentThreadId()));
  EXPECT_TRUE(list.WaitForSymbols(0));
  PD_THREADENTRY e;
  EXPECT_FALSE(e.IsReady());
  EXPECT_EQ(0u, e.GetThreadID());
  EXPECT_EQ(ULONG_PTR(0), e.GetStartAddress());
  EXPECT_EQ(0u, e.GetThreadLastError());
  EXPECT_EQ(0.0, e.GetCPUUsage());
  EXPECT_EQ(0, e.GetCreationSystemTime().wYear);
  EXPECT_EQ(nullptr, e.GetNextItem());
  EXPECT_STREQ(L"", e.GetDisplayStr());
  EXPECT_TRUE(list.Delete());
}

// ---- live children ----------------------------------------------------------

// The child's parked thread as the list sees it, in every pair of bitnesses.
void ExpectParkedThreadSeen(kntest::ThreadChild& child) {
  PD_THREADLIST list;
  ASSERT_TRUE(list.QueryThreadList(child.Pid()));
  EXPECT_GE(list.GetThreadCount(), 2u);
  PD_THREADENTRY* e = list.FindThread(child.Info().parkedTid);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(child.Info().threadFunc, ULONGLONG(e->GetStartAddress()));
  EXPECT_EQ(child.Pid(), e->GetOwnerPID());
  EXPECT_EQ(4242u, e->GetThreadLastError());
  EXPECT_EQ(0xC000003Au, e->GetThreadLastStatus());
  EXPECT_NE(0u, U64(e->GetCreationTime()));
  ASSERT_TRUE(list.WaitForSymbols(120000));
  EXPECT_EQ(0, _wcsicmp(child.ProgramName().c_str(), ModuleOf(e).c_str())) << ModuleOf(e);
  EXPECT_NE(ULONG_PTR(0), e->GetModuleBaseAddress());
  EXPECT_LT(e->GetModuleBaseAddress(), e->GetStartAddress());
  EXPECT_EQ(child.ProgramName() + L"!ThreadFunc()", DisplayOf(e));
}

TEST(ThreadListSpawn, ParkedThreadOfAChildOfTheSameBitness) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  ExpectParkedThreadSeen(child);
}

#ifdef _WIN64
TEST(ThreadListSpawn, ParkedThreadOfAThirtyTwoBitChild) {
  const std::wstring program = kntest::ThirtyTwoBitTestProgram();
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(program.c_str()));
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park", program));
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(child.Process(), &wow64) && wow64);
  ExpectParkedThreadSeen(child);
}
#endif

TEST(ThreadListSpawn, SpinningThreadShowsItsUsageOnTheSecondPass) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-spin"));
  kinetra::SeamsGuard seams;
  g_source.tick = 1000;
  seams->ticks = FakeTicks;
  PD_THREADLIST list;
  ASSERT_TRUE(list.QueryThreadList(child.Pid()));
  PD_THREADENTRY* spin = list.FindThread(child.Info().spinTid);
  PD_THREADENTRY* idle = list.FindThread(child.Info().parkedTid);
  ASSERT_TRUE(spin && idle);
  EXPECT_EQ(0.0, spin->GetCPUUsage());
  // About 300 ms of the spinner's CPU time over 400 ms of the list's clock.
  ASSERT_TRUE(child.RequestSpin(300));
  g_source.tick = 1400;
  ASSERT_TRUE(list.QueryThreadList(child.Pid()));
  ASSERT_EQ(spin, list.FindThread(child.Info().spinTid));
  EXPECT_GT(spin->GetCPUUsage(), 50.0);
  EXPECT_LE(spin->GetCPUUsage(), 100.0);
  EXPECT_GT(spin->GetAverageCPUUsage(), 0.0);
  EXPECT_EQ(0.0, idle->GetCPUUsage());
  list.Delete();
}

// ---- threads hammering one list ---------------------------------------------

// Threads of this process that run the list's symbol thread.
int SymbolThreadsOfThisProcess() {
  auto query = kinetra::GetNtApi().NtQueryInformationThread;
  const ULONG_PTR body = reinterpret_cast<ULONG_PTR>(&PD_THREADLIST::LoadSymbolsThread);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
    if (!t) continue;
    PVOID start = nullptr;
    DWORD code = 0;
    if (query(t, kinetra::kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) == 0 &&
        reinterpret_cast<ULONG_PTR>(start) == body && GetExitCodeThread(t, &code) && code == STILL_ACTIVE)
      ++n;
    CloseHandle(t);
  }
  CloseHandle(snap);
  return n;
}

HANDLE g_blockEntered, g_blockRelease;
BOOL WINAPI BlockingInitialize(HANDLE process, PCSTR path, BOOL invade) {
  SetEvent(g_blockEntered);
  WaitForSingleObject(g_blockRelease, INFINITE);
  return quarl::GetDbgHelp().SymInitialize(process, path, invade);
}

DWORD WINAPI DeleteList(LPVOID list) {
  static_cast<PD_THREADLIST*>(list)->Delete();
  return 0;
}

TEST(ThreadListThreaded, ChurningChildRefreshedEveryTenMilliseconds) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-churn"));
  g_blockEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_blockRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    // Loads what stays loaded for the process's life (the debug-help library).
    PD_THREADLIST warm;
    ASSERT_TRUE(warm.QueryThreadList(child.Pid()));
    ASSERT_TRUE(warm.WaitForSymbols(120000));
  }
  DWORD handlesBefore = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));

  auto list = new PD_THREADLIST;
  const LONG churnedBefore = child.Info().churned;
  int most = 0;
  for (int pass = 0; pass < 200; ++pass) {
    EXPECT_TRUE(list->QueryThreadList(child.Pid()));
    for (DWORD i = 0; i < list->GetThreadCount(); ++i) EXPECT_NE(0u, list->GetThread(i)->GetThreadID());
    const int symbolThreads = SymbolThreadsOfThisProcess();
    most = symbolThreads > most ? symbolThreads : most;
    Sleep(10);  // the page's pace, not a wait for a result
  }
  EXPECT_LE(most, 1);
  EXPECT_GT(child.Info().churned, churnedBefore + 10);

  // Delete while the symbol handler is still starting: it waits for the symbol
  // thread, which then writes nothing.
  ASSERT_TRUE(list->WaitForSymbols(120000));
  list->Delete();
  kinetra::SeamsGuard seams;
  quarl::DBGHELP_ENTRIES blocking = quarl::GetDbgHelp();
  blocking.SymInitialize = BlockingInitialize;
  seams->symbolEngine = &blocking;
  ASSERT_TRUE(list->QueryThreadList(child.Pid()));
  ASSERT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(g_blockEntered, 60000));
  HANDLE deleter = CreateThread(nullptr, 0, DeleteList, list, 0, nullptr);
  ASSERT_NE(nullptr, deleter);
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(deleter, 300));
  SetEvent(g_blockRelease);
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(deleter, 120000));
  CloseHandle(deleter);
  EXPECT_EQ(0u, list->GetThreadCount());
  delete list;

  DWORD handlesAfter = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
  EXPECT_EQ(handlesBefore, handlesAfter);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
  CloseHandle(g_blockEntered);
  CloseHandle(g_blockRelease);
}

}  // namespace
