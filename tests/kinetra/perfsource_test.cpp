#include "kinetra/perfsource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/fakesnapshot.h"

using kinetra::KN_LOADGAUGESOURCE;
using kinetra::KN_PROCESS_EXTRAS;

namespace {

// Opens the refresh steps to the tests.
class Source : public KN_LOADGAUGESOURCE {
 public:
  using KN_LOADGAUGESOURCE::GetProcessPerfDataID;
  using KN_LOADGAUGESOURCE::Update;
  using KN_LOADGAUGESOURCE::UpdateHighPerf;
  using KN_LOADGAUGESOURCE::UpdateIfDue;
};

// The snapshot a driver hands over: taken through the same fake query.
struct Taken {
  kinetra::SNAPSHOT_BUFFER buf = {};
  explicit Taken(const fake::Script& script) {
    buf.size = buf.capacity = ULONG(script.bytes.size());
    buf.data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, buf.capacity ? buf.capacity : 1));
    ULONG got = 0;
    kinetra::GetTestSeams()->querySystemInformation(kinetra::kSystemProcessInformation, buf.data, buf.capacity,
                                                     &got);
  }
  ~Taken() { HeapFree(GetProcessHeap(), 0, buf.data); }
};

constexpr LONGLONG kSecond = 10000000;  // 100 ns units

// A two-processor machine with 1 GB of 4 KB pages, whose clock, memory status and
// per-process extras the test sets.
class PerfSource : public testing::Test {
 protected:
  static DWORD tick;
  static MEMORYSTATUSEX memory;
  static int memoryCalls;
  static std::map<DWORD, KN_PROCESS_EXTRAS> extras;

  static DWORD WINAPI Ticks() { return tick; }
  static BOOL WINAPI Memory(LPMEMORYSTATUSEX out) {
    ++memoryCalls;
    *out = memory;
    out->dwLength = sizeof *out;
    return TRUE;
  }
  static BOOL Extras(DWORD pid, KN_PROCESS_EXTRAS* out) {
    auto it = extras.find(pid);
    if (it == extras.end()) return FALSE;
    *out = it->second;
    return TRUE;
  }

  void SetUp() override {
    tick = 1000000;
    memory = {};
    memory.ullTotalPhys = 1000;
    memory.ullAvailPhys = 250;
    memory.ullTotalPageFile = 400;
    memory.ullAvailPageFile = 300;
    memoryCalls = 0;
    extras.clear();

    kinetra::KN_SYSTEM_BASIC_INFORMATION basic = {};
    basic.PageSize = 4096;
    basic.NumberOfPhysicalPages = 262144;
    basic.NumberOfProcessors = 2;
    script.SetRecord(kinetra::kSystemBasicInformation, basic);
    kinetra::KN_SYSTEM_PERFORMANCE_INFORMATION perf = {};
    perf.AvailablePages = 1000;
    perf.CommittedPages = 2000;
    perf.CommitLimit = 3000;
    perf.PeakCommitment = 2500;
    perf.PagedPoolPages = 10;
    perf.NonPagedPoolPages = 5;
    script.SetRecord(kinetra::kSystemPerformanceInformation, perf);
    kinetra::KN_SYSTEM_FILECACHE_INFORMATION cache = {};
    cache.CurrentSize = 8 * 1024 * 1024;
    script.SetRecord(kinetra::kSystemFileCacheInformation, cache);
    SetSample(kSecond, 0, 0);
    Load({});
  }

  // The clock and the processors' summed kernel time (idle included) at a sample.
  void SetSample(LONGLONG now, LONGLONG kernelEach, LONGLONG idleEach) {
    kinetra::KN_SYSTEM_TIMEOFDAY_INFORMATION tod = {};
    tod.CurrentTime.QuadPart = now;
    script.SetRecord(kinetra::kSystemTimeOfDayInformation, tod);
    std::vector<kinetra::KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> cpus(2);
    for (auto& c : cpus) {
      c.KernelTime.QuadPart = kernelEach;
      c.IdleTime.QuadPart = idleEach;
    }
    script.SetRecords(kinetra::kSystemProcessorPerformanceInformation, cpus);
  }

  void Load(std::initializer_list<fake::Proc> procs) {
    fake::Snapshot s;
    for (const fake::Proc& p : procs) s.Add(p);
    script.Load(s);
  }

  // A source on the fake; its clock stands still until the test moves it.
  void Start(Source& source) {
    seams->ticks = Ticks;
    seams->memoryStatus = Memory;
    seams->processExtras = Extras;
    ASSERT_TRUE(source.Init());
  }

  kinetra::SeamsGuard seams;
  fake::Script script;
  fake::Scope scope{&script};
};

DWORD PerfSource::tick;
MEMORYSTATUSEX PerfSource::memory;
int PerfSource::memoryCalls;
std::map<DWORD, KN_PROCESS_EXTRAS> PerfSource::extras;

fake::Proc P(DWORD pid, const wchar_t* name, LONGLONG kernel, LONGLONG user, SIZE_T ws, ULONG faults,
             ULONG threads = 1) {
  fake::Proc p{pid, 0, name, threads};
  p.kernelTime = kernel;
  p.userTime = user;
  p.workingSet = ws;
  p.pageFaults = faults;
  return p;
}

TEST_F(PerfSource, PerProcessFiguresAndChangesFromTwoSnapshots) {
  Load({P(0, L"", 2 * kSecond, 0, 0, 0, 2), P(4, L"System", 0, 0, 5000000, 90, 40),
        P(100, L"a.exe", kSecond, kSecond, 10000000, 100, 3), P(200, L"gone.exe", 0, 0, 4096, 1)});
  Source source;
  Start(source);
  source.Update();
  EXPECT_EQ(4u, source.GetSystemProcessCount());  // the idle record counts
  EXPECT_EQ(46u, source.GetSystemThreadCount());
  EXPECT_EQ(0u, source.GetProcessCPUUsage(100));  // nothing to compare with yet
  EXPECT_EQ(0u, source.GetSystemProcessorUsage());

  // One second later: a.exe used a quarter of one processor's second on each of
  // two processors: 2.5e6 / 1e7 x 100 / 2 = 12.5 percent.
  SetSample(2 * kSecond, 0, 0);
  Load({P(0, L"", 3 * kSecond, 0, 0, 0, 2), P(4, L"System", 0, 0, 4000000, 90, 40),
        P(100, L"a.exe", kSecond + 2000000, kSecond + 500000, 12000000, 150, 3),
        P(300, L"new.exe", 7 * kSecond, 0, 4096, 9)});
  source.Update();
  EXPECT_EQ(12u, source.GetProcessCPUUsage(100));  // whole percent, fraction cut
  EXPECT_EQ(ULONGLONG(2 * kSecond + 2500000), source.GetProcessCPUTime(100));
  EXPECT_EQ(12000000u, source.GetProcessWorkingSetSize(100));
  EXPECT_EQ(12000000u, source.GetProcessRAMUsage(100));
  EXPECT_EQ(2000000u, source.GetProcessWorkingSetSizeDelta(100));
  EXPECT_EQ(1000000u, source.GetProcessWorkingSetSizeDelta(4));  // shrinking counts too
  EXPECT_EQ(150u, source.GetProcessPageFaultCount(100));
  EXPECT_EQ(50u, source.GetProcessPageFaultCountDelta(100));
  EXPECT_EQ(3u, source.GetProcessThreadCount(100));
  // A process new in this snapshot has no usage and no changes, whatever its times.
  EXPECT_EQ(0u, source.GetProcessCPUUsage(300));
  EXPECT_EQ(0u, source.GetProcessWorkingSetSizeDelta(300));
  EXPECT_EQ(0u, source.GetProcessPageFaultCountDelta(300));
  // Gone or never seen: nothing.
  EXPECT_EQ(0u, source.GetProcessWorkingSetSize(200));
  EXPECT_EQ(0u, source.GetProcessCPUUsage(999));
  EXPECT_GE(source.GetProcessPerfDataID(999), source.GetSystemProcessCount());
  EXPECT_EQ(2u, source.GetProcessPerfDataID(100));
  // The idle process's kernel time grew by a second over two processors.
  EXPECT_EQ(50u, source.GetSystemProcessorUsage());
}

TEST_F(PerfSource, SystemUsageWithoutIdleRecordComesFromTheProcessors) {
  // Wine's snapshot has no idle process; the processors' idle times stand in.
  Load({P(32, L"services.exe", 0, 0, 0, 0)});
  Source source;
  Start(source);
  SetSample(kSecond, 10 * kSecond, 4 * kSecond);
  source.Update();
  SetSample(2 * kSecond, 10 * kSecond + 7500000, 4 * kSecond + 2500000);
  source.Update();
  EXPECT_EQ(75u, source.GetSystemProcessorUsage());        // 100 - 0.5 x 100 / 2
  EXPECT_EQ(25u, source.GetSystemProcessorSystemUsage());  // 100 - 1.5 x 100 / 2
}

TEST_F(PerfSource, NoElapsedTimeAndNoMemoryTotalsDivideByNothing) {
  memory = {};
  Load({P(100, L"a.exe", kSecond, 0, 0, 0)});
  Source source;
  Start(source);
  source.Update();
  // Same clock again: T = 0.
  Load({P(100, L"a.exe", 2 * kSecond, 0, 0, 0)});
  source.Update();
  EXPECT_EQ(0u, source.GetProcessCPUUsage(100));
  EXPECT_EQ(0u, source.GetSystemProcessorUsage());
  source.UpdateHighPerf();
  EXPECT_EQ(0u, source.GetMemoryPhysicalPercentUsed());
  EXPECT_EQ(0u, source.GetMemoryPagefilePercentUsed());
  for (DWORD reg = 0; reg < 4; ++reg) EXPECT_EQ(0u, source.GetGraph()->GetDataPoint(tick + 1, reg)) << reg;
}

TEST_F(PerfSource, SystemFiguresAndTheGraph) {
  Load({P(4, L"System", 0, 0, 0, 0)});
  Source source;
  Start(source);
  source.UpdateHighPerf();
  EXPECT_EQ(8000u, source.GetSystemCommitChargeTotalKB());
  EXPECT_EQ(12000u, source.GetSystemCommitChargeLimitKB());
  EXPECT_EQ(10000u, source.GetSystemCommitChargePeakKB());
  EXPECT_EQ(40u, source.GetSystemKernelMemoryPagedKB());
  EXPECT_EQ(20u, source.GetSystemKernelMemoryNonPagedKB());
  EXPECT_EQ(60u, source.GetSystemKernelMemoryTotalKB());
  EXPECT_EQ(1048576u, source.GetSystemPhysicalMemoryTotalKB());
  EXPECT_EQ(4000u, source.GetSystemPhysicalMemoryAvailableKB());
  EXPECT_EQ(8192u, source.GetSystemPhysicalMemorySystemCacheKB());
  EXPECT_EQ(0u, source.GetSystemHandleCount());
  EXPECT_EQ(1000u, source.GetMemoryPhysicalTotal());
  EXPECT_EQ(250u, source.GetMemoryPhysicalAvailable());
  EXPECT_EQ(750u, source.GetMemoryPhysicalUsage());
  EXPECT_EQ(75u, source.GetMemoryPhysicalPercentUsed());
  EXPECT_EQ(100u, source.GetMemoryPagefileUsage());
  EXPECT_EQ(25u, source.GetMemoryPagefilePercentUsed());
  quarl::PERFGRAPH* g = source.GetGraph();
  EXPECT_EQ(75u, g->GetDataPoint(tick + 1, 1));
  EXPECT_EQ(25u, g->GetDataPoint(tick + 1, 2));
}

TEST_F(PerfSource, GettersShareOneSnapshotPerInterval) {
  Load({P(100, L"a.exe", 0, 0, 4096, 0)});
  Source source;
  Start(source);
  for (int i = 0; i < 20; ++i) {
    source.GetProcessWorkingSetSize(100);
    source.GetSystemProcessorUsage();
    source.GetMemoryPhysicalTotal();
  }
  EXPECT_EQ(1, script.calls[kinetra::kSystemProcessInformation]);
  EXPECT_EQ(1, memoryCalls);
  tick += 100;  // not more than the fast interval yet
  source.GetProcessHandleCount(100);
  EXPECT_EQ(1, memoryCalls);
  tick += 1;
  source.GetProcessHandleCount(100);
  EXPECT_EQ(2, memoryCalls);
  EXPECT_EQ(1, script.calls[kinetra::kSystemProcessInformation]);
  tick += 148;  // 249 since the refresh began: not yet the interval
  source.GetProcessHandleCount(100);
  EXPECT_EQ(1, script.calls[kinetra::kSystemProcessInformation]);
  tick += 1;
  source.GetProcessHandleCount(100);
  EXPECT_EQ(2, script.calls[kinetra::kSystemProcessInformation]);
}

// A caller paced at exactly the interval, whose refreshes take a little time
// (the clock moves 15 ms inside each snapshot): every call finds a refresh due.
DWORD g_pacedTick;
void SnapshotTakesTime() { g_pacedTick += 15; }
DWORD WINAPI PacedTicks() { return g_pacedTick; }

TEST_F(PerfSource, ACallerPacedAtTheIntervalGetsARefreshEachTime) {
  Load({P(100, L"a.exe", 0, 0, 4096, 0)});
  Source source;
  Start(source);
  g_pacedTick = 1000;
  seams->ticks = PacedTicks;
  script.onSnapshot = SnapshotTakesTime;
  for (int i = 1; i <= 4; ++i) {
    source.GetProcessWorkingSetSize(100);
    EXPECT_EQ(i, script.allCalls[kinetra::kSystemProcessInformation]) << "call " << i;
    g_pacedTick += 250 - 15;  // the next call one interval after this one began
  }
}

// The process list's pass hands each snapshot over: every pass is a refresh of
// its own, the getters in between take no snapshot, and the figures move at
// every pass however the passes are paced.
TEST_F(PerfSource, ADriverRefreshesItAtEveryPassAndGettersTakeNoSnapshot) {
  Source source;
  Start(source);
  source.SetUpdateInterval(1000, 400);
  for (int pass = 1; pass <= 5; ++pass) {
    SetSample(pass * kSecond, 0, 0);
    Load({P(100, L"a.exe", pass * kSecond / 4, 0, 4096 * pass, 0)});
    Taken taken(script);
    int before = script.allCalls[kinetra::kSystemProcessInformation];
    ASSERT_TRUE(source.UpdateFrom(taken.buf));
    EXPECT_EQ(ULONGLONG(4096 * pass), ULONGLONG(source.GetProcessWorkingSetSize(100))) << pass;
    if (pass > 1) {
      EXPECT_EQ(12u, source.GetProcessCPUUsage(100)) << pass;  // 0.25 s of 2 x 1 s
    }
    tick += 1000;  // a whole interval: still no snapshot of its own
    source.GetProcessHandleCount(100);
    source.GetSystemProcessorUsage();
    EXPECT_EQ(before, script.allCalls[kinetra::kSystemProcessInformation]) << pass;
  }
  // The driver stopped: past two intervals the getters refresh by themselves.
  int before = script.allCalls[kinetra::kSystemProcessInformation];
  tick += 1001;
  source.GetProcessHandleCount(100);
  EXPECT_EQ(before + 1, script.allCalls[kinetra::kSystemProcessInformation]);
}

TEST_F(PerfSource, AReusedPidStartsFromNothingAndUsageStaysWithin100) {
  fake::Proc a = P(100, L"a.exe", kSecond, 0, 8000000, 100), b = P(200, L"b.exe", 0, 0, 0, 0);
  a.createTime = 5 * kSecond;
  b.createTime = 5 * kSecond;
  Load({a, b});
  Source source;
  Start(source);
  source.Update();
  // One second later: 100 is another process with the same PID and more CPU
  // time than the old one had; 200 ran both processors for longer than the
  // second the clock says passed (snapshot and clock are read apart).
  SetSample(2 * kSecond, 0, 0);
  fake::Proc a2 = P(100, L"other.exe", 3 * kSecond, 0, 1000000, 500);
  a2.createTime = 6 * kSecond;
  fake::Proc b2 = P(200, L"b.exe", 2 * kSecond + 1000000, 0, 0, 0);
  b2.createTime = 5 * kSecond;
  Load({a2, b2});
  source.Update();
  EXPECT_EQ(0u, source.GetProcessCPUUsage(100));
  EXPECT_EQ(0u, source.GetProcessWorkingSetSizeDelta(100));
  EXPECT_EQ(0u, source.GetProcessPageFaultCountDelta(100));
  EXPECT_EQ(100u, source.GetProcessCPUUsage(200));
  kinetra::KN_TASK_SOURCE_FIGURES f;
  ASSERT_TRUE(source.GetProcessFigures(200, &f));
  EXPECT_EQ(100u, f.cpuUsage);
  EXPECT_FALSE(source.GetProcessFigures(999, &f));
  EXPECT_EQ(0u, f.ramUsage);
}

TEST_F(PerfSource, AKnownUserNameOutlivesARefreshThatCannotOpenTheProcess) {
  KN_PROCESS_EXTRAS e = {};
  quarl::CopyW(e.userName, 260, L"alice");
  extras[100] = e;
  fake::Proc a = P(100, L"a.exe", 0, 0, 0, 0);
  a.createTime = 5 * kSecond;
  Load({a});
  Source source;
  Start(source);
  source.Update();
  extras.clear();  // cannot be opened now
  SetSample(2 * kSecond, 0, 0);
  source.Update();
  wchar_t name[64];
  ASSERT_TRUE(source.GetProcessUsername(100, name, 64));
  EXPECT_STREQ(L"alice", name);
}

TEST_F(PerfSource, SetUpdateIntervalRules) {
  Source source;
  Start(source);
  EXPECT_EQ(250u, source.GetUpdateInterval());
  EXPECT_EQ(100u, source.GetHPUpdateInterval());
  struct Case {
    DWORD update, fast, wantUpdate, wantFast;
  } cases[] = {
      {500, 0, 500, 100},   // the stored fast interval was 100: 0 is stored, read as 100
      {500, 0, 500, 200},   // stored 0: 500 x 10 / 25
      {1000, 0, 1000, 0},      // stored 200: the argument (0) is stored again
      {1000, 50, 1000, 400},   // stored 0: computed, the argument is ignored
      {3000, 1500, 3000, 1500},
      {0, 0, 250, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.update << "," << c.fast);
    EXPECT_TRUE(source.SetUpdateInterval(c.update, c.fast));
    EXPECT_EQ(c.wantUpdate, source.GetUpdateInterval());
    EXPECT_EQ(c.wantFast ? c.wantFast : 100u, source.GetHPUpdateInterval());
  }
}

TEST_F(PerfSource, FailedQueryKeepsTheLastData) {
  Load({P(100, L"a.exe", 0, 0, 4096, 0), P(101, L"b.exe", 0, 0, 0, 0)});
  Source source;
  Start(source);
  source.Update();
  ASSERT_EQ(2u, source.GetSystemProcessCount());
  Load({P(100, L"a.exe", 0, 0, 8192, 0)});
  for (ULONG failing : {kinetra::kSystemPerformanceInformation, kinetra::kSystemFileCacheInformation,
                        kinetra::kSystemProcessorPerformanceInformation, kinetra::kSystemProcessInformation,
                        kinetra::kSystemTimeOfDayInformation}) {
    SCOPED_TRACE(failing);
    script.failClass = failing;
    script.failStatus = LONG(0xC0000001);
    source.Update();
    EXPECT_EQ(2u, source.GetSystemProcessCount());
    EXPECT_EQ(4096u, source.GetProcessWorkingSetSize(100));
  }
  script.failStatus = 0;
  source.Update();
  EXPECT_EQ(1u, source.GetSystemProcessCount());
  EXPECT_EQ(8192u, source.GetProcessWorkingSetSize(100));
}

TEST_F(PerfSource, ExtrasComeFromTheOpenedProcess) {
  KN_PROCESS_EXTRAS e = {};
  quarl::CopyW(e.userName, 260, L"alice");
  e.userObjects = 31;
  e.gdiObjects = 47;
  extras[100] = e;
  Load({P(100, L"a.exe", 0, 0, 0, 0), P(200, L"locked.exe", 0, 0, 0, 0)});
  Source source;
  Start(source);
  EXPECT_EQ(31u, source.GetProcessUSERObjectCount(100));
  EXPECT_EQ(47u, source.GetProcessGDIObjectCount(100));
  wchar_t name[256];
  EXPECT_TRUE(source.GetProcessUsername(100, name, 256));
  EXPECT_STREQ(L"alice", name);
  EXPECT_TRUE(source.GetProcessUsername(100, name, 3));
  EXPECT_STREQ(L"al", name);
  // Cannot be opened: an empty name and no counters, but a record.
  quarl::CopyW(name, 256, L"x");
  EXPECT_TRUE(source.GetProcessUsername(200, name, 256));
  EXPECT_STREQ(L"", name);
  EXPECT_EQ(0u, source.GetProcessGDIObjectCount(200));
  quarl::CopyW(name, 256, L"untouched");
  EXPECT_FALSE(source.GetProcessUsername(999, name, 256));
  EXPECT_STREQ(L"untouched", name);
}

TEST_F(PerfSource, AUserNameIsAskedOncePerProcess) {
  // The extras would now give another name: the same process keeps the one it
  // had; a new process under a reused PID, or one without a creation time, asks.
  KN_PROCESS_EXTRAS e = {};
  quarl::CopyW(e.userName, 260, L"alice");
  e.gdiObjects = 5;
  extras[100] = extras[200] = extras[300] = e;
  fake::Proc a = P(100, L"a.exe", 0, 0, 0, 0), b = P(200, L"b.exe", 0, 0, 0, 0), c = P(300, L"c.exe", 0, 0, 0, 0);
  a.createTime = b.createTime = 5 * kSecond;
  Load({a, b, c});
  Source source;
  Start(source);
  source.Update();
  for (auto& [pid, x] : extras) {
    quarl::CopyW(x.userName, 260, L"bob");
    x.gdiObjects = 6;
  }
  b.createTime = 9 * kSecond;  // 200 is another process now
  Load({a, b, c});
  SetSample(3 * kSecond, 0, 0);
  ASSERT_TRUE(source.Update());
  wchar_t name[64];
  ASSERT_TRUE(source.GetProcessUsername(100, name, 64));
  EXPECT_STREQ(L"alice", name);
  EXPECT_EQ(6u, source.GetProcessGDIObjectCount(100));  // the counters are still asked
  ASSERT_TRUE(source.GetProcessUsername(200, name, 64));
  EXPECT_STREQ(L"bob", name);
  ASSERT_TRUE(source.GetProcessUsername(300, name, 64));
  EXPECT_STREQ(L"bob", name);
}

// Getters on other threads while refreshes run: each getter's figures come from
// one refresh, never half from one and half from the next.
struct Refresher {
  Source* source;
  HANDLE reading;
  volatile LONG stop;
  volatile LONG torn;
  volatile LONG reads;
};

DWORD WINAPI ReadFigures(LPVOID p) {
  auto* r = static_cast<Refresher*>(p);
  SetEvent(r->reading);
  while (!r->stop) {
    kinetra::KN_TASK_SOURCE_FIGURES f;
    if (r->source->GetProcessFigures(100, &f) && f.ramUsage != ULONGLONG(f.handleCount) * 4096)
      InterlockedIncrement(&r->torn);
    r->source->GetSystemProcessCount();
    InterlockedIncrement(&r->reads);
  }
  return 0;
}

class PerfSourceThreaded : public PerfSource {};

TEST_F(PerfSourceThreaded, GettersDuringRefreshesSeeWholeRefreshes) {
  Source source;
  Start(source);
  fake::Proc first = P(100, L"a.exe", 0, 0, 4096, 0);
  first.handles = 1;
  Load({first});
  source.Update();  // the getters find nothing due: the clock stands still
  Refresher r{&source, CreateEventW(nullptr, TRUE, FALSE, nullptr), 0, 0, 0};
  HANDLE readers[2];
  for (HANDLE& h : readers) h = CreateThread(nullptr, 0, ReadFigures, &r, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r.reading, 30000));
  for (DWORD k = 1; k <= 100000 && (k <= 300 || r.reads < 5000); ++k) {
    fake::Proc p = P(100, L"a.exe", 0, 0, 4096 * k, 0);
    p.handles = k;
    Load({p, P(200 + k, L"b.exe", 0, 0, 0, 0)});
    source.Update();
  }
  r.stop = 1;
  WaitForMultipleObjects(2, readers, TRUE, INFINITE);
  for (HANDLE h : readers) CloseHandle(h);
  CloseHandle(r.reading);
  EXPECT_GT(r.reads, 0);
  EXPECT_EQ(0, r.torn);
}

// The handles this process holds, counted in the system's handle table (Wine
// reports no handle count of a process).
struct HandleEntryEx {
  PVOID object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTrace;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTableEx {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntryEx entries[1];
};

DWORD OwnHandles() {
  using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::vector<BYTE> buf(1 << 20);
  for (;;) {
    ULONG got = 0;
    LONG st = query(64, buf.data(), ULONG(buf.size()), &got);
    if (st == 0) break;
    if (buf.size() > (64u << 20)) return 0;
    buf.resize(buf.size() * 2);
  }
  const auto* table = reinterpret_cast<const HandleTableEx*>(buf.data());
  DWORD n = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) n += table->entries[i].pid == GetCurrentProcessId();
  return n;
}

// Real processes in a crafted snapshot: the source opens each once, keeps it
// open while the process is listed, and closes it when it is no longer listed
// or is listed without threads (ended, but held by someone).
TEST(PerfSourceSpawn, EachProcessIsOpenedOnceAndClosedWhenItGoes) {
  testutil::Child child;
  ASSERT_TRUE(child.StartWaiting());
  kinetra::SeamsGuard seams;
  fake::Script script;
  kinetra::KN_SYSTEM_BASIC_INFORMATION basic = {};
  basic.PageSize = 4096;
  basic.NumberOfProcessors = 1;
  script.SetRecord(kinetra::kSystemBasicInformation, basic);
  script.SetRecord(kinetra::kSystemPerformanceInformation, kinetra::KN_SYSTEM_PERFORMANCE_INFORMATION{});
  script.SetRecord(kinetra::kSystemFileCacheInformation, kinetra::KN_SYSTEM_FILECACHE_INFORMATION{});
  script.SetRecord(kinetra::kSystemTimeOfDayInformation, kinetra::KN_SYSTEM_TIMEOFDAY_INFORMATION{});
  script.SetRecords(kinetra::kSystemProcessorPerformanceInformation,
                    std::vector<kinetra::KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION>(1));
  fake::Scope scope(&script);
  fake::Proc self{GetCurrentProcessId(), 0, L"self.exe"}, kid{child.Pid(), GetCurrentProcessId(), L"kid.exe"};
  self.createTime = 1;
  kid.createTime = 2;
  auto show = [&](std::initializer_list<fake::Proc> procs) {
    fake::Snapshot snap;
    for (const fake::Proc& p : procs) snap.Add(p);
    script.Load(snap);
  };
  Source source;
  ASSERT_TRUE(source.Init());
  show({self, kid});
  source.Update();
  const DWORD both = OwnHandles();
  for (int i = 0; i < 3; ++i) source.Update();
  EXPECT_EQ(both, OwnHandles()) << "a steady refresh opened or closed something";
  EXPECT_EQ(DWORD(NORMAL_PRIORITY_CLASS), source.GetProcessPriorityClass(child.Pid()));
  EXPECT_EQ(both, OwnHandles());
  fake::Proc ended = kid;
  ended.threads = 0;
  show({self, ended});
  source.Update();
  EXPECT_EQ(both - 1, OwnHandles()) << "an ended process is held open";
  show({self, kid});
  source.Update();
  EXPECT_EQ(both, OwnHandles());
  show({self});
  source.Update();
  EXPECT_EQ(both - 1, OwnHandles()) << "a process that left the snapshot is held open";
  child.Release();
}

TEST(PerfSourceLive, GlobalSourceKnowsThisProcess) {
  KN_LOADGAUGESOURCE* source = kinetra::GetGlobalLoadGaugeSourcePtr();
  ASSERT_EQ(source, kinetra::GetGlobalLoadGaugeSourcePtr());
  DWORD self = GetCurrentProcessId();
  EXPECT_GT(source->GetProcessWorkingSetSize(self), 0u);
  EXPECT_GE(source->GetProcessThreadCount(self), 1u);
  EXPECT_GT(source->GetSystemProcessCount(), 1u);
  EXPECT_GE(source->GetSystemThreadCount(), source->GetSystemProcessCount());
  EXPECT_GT(source->GetMemoryPhysicalTotal(), 0u);
  EXPECT_GT(source->GetSystemPhysicalMemoryTotalKB(), 0u);
  EXPECT_LE(source->GetSystemProcessorUsage(), 100u);
  EXPECT_EQ(DWORD(NORMAL_PRIORITY_CLASS), source->GetProcessPriorityClass(self));
  wchar_t name[256] = L"", expected[256];
  DWORD cch = 256;
  ASSERT_TRUE(GetUserNameW(expected, &cch));
  EXPECT_TRUE(source->GetProcessUsername(self, name, 256));
  EXPECT_STREQ(expected, name);
  // The lookup did not leave this thread impersonating anyone.
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(DWORD(ERROR_NO_TOKEN), GetLastError());
}

}  // namespace
