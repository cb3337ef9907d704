#include "kinetra/processlist.h"
#include "kinetra/legacyframework.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kinetra/library.h"
#include "kinetra/perfsource.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/fakesnapshot.h"

namespace {

TEST(ProcessTable, FileNamesParentsAndCreationTimes) {
  fake::Snapshot s;
  s.Add({0, 0, L"", 1});  // idle: never an entry
  fake::Proc a{4, 0, L"System"};
  a.createTime = 5;
  s.Add(a);
  fake::Proc b{300, 4, L"\\SystemRoot\\System32\\SMSS.EXE"};
  b.createTime = 77;
  s.Add(b);
  s.Add({400, 300, L"C:/tools/probe.exe"});
  fake::Script script = fake::Script::Of(s);
  fake::Scope scope(&script);
  static TL_PROCESSNULLLIST table;
  ASSERT_TRUE(table.Create());
  ASSERT_EQ(3, table.GetItemCount());
  EXPECT_FALSE(table.IsTruncated());
  EXPECT_EQ(4u, table.GetItemPID(0));
  EXPECT_STREQ(L"System", table.GetItemImageName(0));
  EXPECT_STREQ(L"SMSS.EXE", table.GetItemImageName(1));  // case is the list's business
  EXPECT_STREQ(L"probe.exe", table.GetItemImageName(2));
  EXPECT_EQ(300u, table.GetItemParentPID(2));
  EXPECT_EQ(77u, table.GetItemCreateTime(1));
  EXPECT_EQ(1, table.SearchForPID(300));
  EXPECT_EQ(-1, table.SearchForPID(0));
}

TEST(ProcessTable, EveryProcessOfALargeSnapshotHasAnEntry) {
  fake::Snapshot s;
  for (DWORD i = 0; i < 3000; ++i) s.Add({8 + 4 * i, 4, L"p.exe"});
  fake::Script script = fake::Script::Of(s);
  fake::Scope scope(&script);
  TL_PROCESSNULLLIST table;
  ASSERT_TRUE(table.Create());
  EXPECT_EQ(3000, table.GetItemCount());
  EXPECT_FALSE(table.IsTruncated());
  EXPECT_EQ(8u + 4 * 2999, table.GetItemPID(2999));
  // Smaller again: the table follows.
  fake::Snapshot few;
  few.Add({8, 4, L"p.exe"});
  script.Load(few);
  ASSERT_TRUE(table.Create());
  EXPECT_EQ(1, table.GetItemCount());
}

TEST(ProcessTable, NoSnapshotLeavesAnEmptyTable) {
  fake::Snapshot s;
  s.Add({8, 4, L"p.exe"});
  fake::Script script = fake::Script::Of(s);
  script.failStatus = LONG(0xC0000022);
  fake::Scope scope(&script);
  static TL_PROCESSNULLLIST table;
  EXPECT_FALSE(table.Create());
  EXPECT_EQ(0, table.GetItemCount());
}

}  // namespace

namespace {

TEST(TaskList, TableOperationsAreBounded) {
  static TL_TASKLIST table;
  ASSERT_TRUE(TL_CreateNullList(&table));
  EXPECT_GE(TL_ListGetItemIDbyPID(GetCurrentProcessId(), &table), 0);
  EXPECT_EQ(-1, TL_ListGetItemIDbyPID(0, &table));
  EXPECT_LE(table.count, kTaskListSlots);

  table.count = 0;
  TL_TASKRECORD r = {};
  for (int i = 0; i < kTaskListSlots; ++i) {
    r.pid = DWORD(100 + i);
    ASSERT_TRUE(TL_ListAddItem(&r, &table));
  }
  r.pid = 9999;
  EXPECT_FALSE(TL_ListAddItem(&r, &table));  // full
  EXPECT_FALSE(TL_ListAddItem(nullptr, &table));
  EXPECT_FALSE(TL_ListDeleteItem(kTaskListSlots, &table));
  EXPECT_FALSE(TL_ListDeleteItem(-1, &table));
  EXPECT_TRUE(TL_ListDeleteItem(0, &table));
  EXPECT_EQ(kTaskListSlots - 1, TL_ListGetItemCount(&table));
  EXPECT_EQ(101u, table.records[0].pid);
  EXPECT_EQ(0, TL_ListGetItemIDbyPID(101, &table));
  EXPECT_FALSE(TLI_IsFrameworkLocked());
}

// Waits until the framework table does (or does not) hold the PID. The framework
// thread tells no one of its rounds: the table is looked at until then.
bool FrameworkSees(DWORD pid, bool present) {
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 60000; Sleep(10))
    if ((TL_ListGetItemIDbyPID(pid, nullptr) >= 0) == present) return true;
  return false;
}

TEST(TaskListSpawn, FrameworkThreadFollowsProcessesThatStartAndEnd) {
  ASSERT_TRUE(TL_InitFramework());
  EXPECT_GE(TL_ListGetItemIDbyPID(GetCurrentProcessId(), nullptr), 0);
  testutil::Child child;
  ASSERT_TRUE(child.StartWaiting());
  EXPECT_TRUE(FrameworkSees(child.Pid(), true));
  const DWORD pid = child.Pid();
  child.Release();
  ASSERT_EQ(0u, child.WaitExit(60000));
  EXPECT_TRUE(FrameworkSees(pid, false));
  EXPECT_TRUE(TLI_StopDataCollectorThread());
  EXPECT_FALSE(TLI_IsFrameworkLocked());
}

}  // namespace

// ---- live list over crafted snapshots ----------------------------------------------

namespace {

// Providers of the per-process records: every process opens and reports the
// creation time set here (or none), nothing is slow, icons on request.
struct ListWorld {
  static std::map<DWORD, ULONGLONG> created;  // PID -> UTC creation; absent: times not OK
  static bool makeIcons;
  static std::vector<HICON> icons;  // every icon handed out
  static std::map<DWORD, DWORD> priority;  // PID -> class; absent: normal
  static std::map<DWORD, int> priorityAsks;

  static void WINAPI UtcNow(LPFILETIME ft) { *ft = FILETIME{0, 0x02000000}; }
  static BOOL Path(DWORD, wchar_t* buf, DWORD capacity) {
    quarl::CopyW(buf, quarl::CchFromBytes(capacity), L"C:\\fake\\image.exe");
    return TRUE;
  }
  static BOOL Cmd(DWORD, wchar_t* buf, DWORD capacity) {
    quarl::CopyW(buf, quarl::CchFromBytes(capacity), L"image.exe");
    return TRUE;
  }
  static BOOL User(DWORD, wchar_t* buf, DWORD cch) {
    quarl::CopyW(buf, cch, L"alice");
    return TRUE;
  }
  static DWORD CheckFile(const wchar_t*) { return ERROR_SUCCESS; }
  static void Icons(const wchar_t*, HICON* large, HICON* small) {
    if (!makeIcons) return;
    *large = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    *small = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    icons.push_back(*large);
    icons.push_back(*small);
  }
  static BOOL Sample(DWORD pid, kinetra::KN_TASK_SAMPLE* out) {
    auto it = created.find(pid);
    out->timesOK = it != created.end();
    if (out->timesOK) out->creation = FILETIME{DWORD(it->second), DWORD(it->second >> 32)};
    return TRUE;
  }
  static DWORD Priority(DWORD pid) {
    ++priorityAsks[pid];
    auto it = priority.find(pid);
    return it == priority.end() ? DWORD(NORMAL_PRIORITY_CLASS) : it->second;
  }
  // No fake process can be opened for the source's extras.
  static BOOL Extras(DWORD, kinetra::KN_PROCESS_EXTRAS*) { return FALSE; }
  static void Install(kinetra::KN_TEST_SEAMS* s) {
    s->systemTimeAsFileTime = UtcNow;
    s->processPath = Path;
    s->commandLine = Cmd;
    s->userName = User;
    s->checkImageFile = CheckFile;
    s->extractIcons = Icons;
    s->sampleProcess = Sample;
    s->priorityClass = Priority;
    s->processExtras = Extras;
  }
};
std::map<DWORD, ULONGLONG> ListWorld::created;
bool ListWorld::makeIcons;
std::vector<HICON> ListWorld::icons;
std::map<DWORD, DWORD> ListWorld::priority;
std::map<DWORD, int> ListWorld::priorityAsks;

fake::Snapshot SnapshotOf(const std::vector<fake::Proc>& procs) {
  fake::Snapshot s;
  for (const fake::Proc& p : procs) s.Add(p);
  return s;
}

constexpr LONGLONG kSecond = 10000000;  // 100 ns units

// A list over crafted snapshots, with a performance source of its own on the
// same fake system (two processors, one clock the test moves).
class ProcessList : public ::testing::Test {
 protected:
  void SetUp() override {
    ListWorld::created.clear();
    ListWorld::makeIcons = false;
    ListWorld::icons.clear();
    ListWorld::priority.clear();
    ListWorld::priorityAsks.clear();
    ListWorld::Install(kinetra::GetTestSeams());
    kinetra::KN_SYSTEM_BASIC_INFORMATION basic = {};
    basic.PageSize = 4096;
    basic.NumberOfPhysicalPages = 1000;
    basic.NumberOfProcessors = 2;
    script_.SetRecord(kinetra::kSystemBasicInformation, basic);
    script_.SetRecord(kinetra::kSystemPerformanceInformation, kinetra::KN_SYSTEM_PERFORMANCE_INFORMATION{});
    script_.SetRecord(kinetra::kSystemFileCacheInformation, kinetra::KN_SYSTEM_FILECACHE_INFORMATION{});
    script_.SetRecords(kinetra::kSystemProcessorPerformanceInformation,
                       std::vector<kinetra::KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION>(2));
    SetClock(kSecond);
    scope_ = std::make_unique<fake::Scope>(&script_);
    source_ = std::make_unique<kinetra::KN_LOADGAUGESOURCE>();
    ASSERT_TRUE(source_->Init());
    list_ = std::make_unique<TL_PROCESSLIST>();
    list_->SetPerfSource(source_.get());
  }
  void TearDown() override {
    list_.reset();
    source_.reset();
    scope_.reset();
  }
  void SetClock(LONGLONG now) {
    kinetra::KN_SYSTEM_TIMEOFDAY_INFORMATION tod = {};
    tod.CurrentTime.QuadPart = now;
    script_.SetRecord(kinetra::kSystemTimeOfDayInformation, tod);
  }
  void Show(const std::vector<fake::Proc>& procs) {
    fake::Snapshot s = SnapshotOf(procs);
    script_.Load(s);
  }
  // Starts the list on the first snapshot.
  void Start(const std::vector<fake::Proc>& procs) {
    Show(procs);
    list_->Init();
    ASSERT_EQ(int(procs.size()), list_->GetItemCount());
    list_->Update();
  }
  std::vector<DWORD> Pids() {
    std::vector<DWORD> out;
    for (int i = 0; i < list_->GetItemCount(); ++i) out.push_back(list_->GetItemPID(i));
    return out;
  }

  kinetra::SeamsGuard seams_;
  fake::Script script_;
  std::unique_ptr<fake::Scope> scope_;
  std::unique_ptr<kinetra::KN_LOADGAUGESOURCE> source_;
  std::unique_ptr<TL_PROCESSLIST> list_;
};

TEST_F(ProcessList, NewProcessesAppendInSnapshotOrderWithCapitalNamesLowered) {
  Start({{4, 0, L"System"}, {300, 4, L"\\SystemRoot\\System32\\SMSS.EXE"}, {400, 300, L"C:\\x\\Probe.exe"},
         {500, 300, L"CSRSS.EXE"}, {600, 4, L"NO_LOWER-1.EXE"}});
  EXPECT_EQ((std::vector<DWORD>{4, 300, 400, 500, 600}), Pids());
  EXPECT_STREQ(L"System", list_->GetItemImageName(0));
  EXPECT_STREQ(L"smss.exe", list_->GetItemImageName(1));
  EXPECT_STREQ(L"Probe.exe", list_->GetItemImageName(2));  // mixed case stays
  EXPECT_STREQ(L"csrss.exe", list_->GetItemImageName(3));
  EXPECT_STREQ(L"no_lower-1.exe", list_->GetItemImageName(4));
  EXPECT_EQ(300u, list_->GetItemParentPID(2));
  EXPECT_EQ(2, list_->GetItemByPID(400));

  // New ones arrive at the end in the snapshot's order, not in PID order.
  Show({{4, 0, L"System"}, {300, 4, L"SMSS.EXE"}, {400, 300, L"Probe.exe"}, {500, 300, L"CSRSS.EXE"},
        {600, 4, L"x.exe"}, {900, 4, L"n1.exe"}, {700, 4, L"n2.exe"}});
  list_->Update();
  EXPECT_EQ((std::vector<DWORD>{4, 300, 400, 500, 600, 900, 700}), Pids());
}

TEST_F(ProcessList, ExitsKeepTheOthersAndTheirItems) {
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}, {30, 10, L"c.exe"}, {40, 10, L"d.exe"}, {50, 10, L"e.exe"}});
  kinetra::_TASKDATASTATIC* d = list_->GetItemStaticData(3);
  kinetra::_TASKDATADYNAMIC* e = list_->GetItemDynamicData(4);
  // Two adjacent exits and one at the end, one newcomer.
  Show({{10, 0, L"a.exe"}, {40, 10, L"d.exe"}, {60, 10, L"f.exe"}});
  list_->Update();
  EXPECT_EQ((std::vector<DWORD>{10, 40, 60}), Pids());
  EXPECT_EQ(d, list_->GetItemStaticData(1));  // the same item, moved down
  EXPECT_STREQ(L"d.exe", list_->GetItemImageName(1));
  EXPECT_STREQ(L"f.exe", list_->GetItemImageName(2));
  // A removed item's records stay readable until the pass after next.
  EXPECT_EQ(50u, e->GetProcessID());
  EXPECT_STREQ(L"C:\\fake\\image.exe", d->GetPathName());
  // All but one gone at once, the first among them.
  Show({{60, 10, L"f.exe"}});
  list_->Update();
  EXPECT_EQ((std::vector<DWORD>{60}), Pids());
  EXPECT_EQ(-1, list_->GetItemByPID(10));
}

TEST_F(ProcessList, ReappearingPidKeepsItsItemUnlessItStartedAnew) {
  fake::Proc a{10, 0, L"a.exe"}, b{20, 10, L"b.exe"}, c{30, 10, L"c.exe"};
  b.createTime = 1000;
  Start({a, b, c});
  kinetra::_TASKDATASTATIC* first = list_->GetItemStaticData(1);
  // The same process (same creation time), or one the snapshot gives no time for.
  list_->Update();
  EXPECT_EQ(first, list_->GetItemStaticData(1));
  fake::Proc bNoTime = b;
  bNoTime.createTime = 0;
  Show({a, bNoTime, c});
  list_->Update();
  EXPECT_EQ(first, list_->GetItemStaticData(1));
  // The PID now names a process started later: a new item, at the end.
  fake::Proc reused{20, 30, L"other.exe"};
  reused.createTime = 5000;
  Show({a, reused, c});
  list_->Update();
  EXPECT_EQ((std::vector<DWORD>{10, 30, 20}), Pids());
  EXPECT_STREQ(L"other.exe", list_->GetItemImageName(2));
  EXPECT_EQ(30u, list_->GetItemParentPID(2));
}

TEST_F(ProcessList, OutOfRangeIndicesGiveFailureValues) {
  fake::Proc a{10, 0, L"a.exe"}, b{20, 10, L"b.exe"};
  b.handles = 21;
  b.workingSet = 3 << 20;
  Start({a, b});
  for (int index : {-1, 2, 1023, 1024, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(0u, list_->GetItemPID(index));
    EXPECT_EQ(0u, list_->GetItemParentPID(index));
    EXPECT_EQ(nullptr, list_->GetItemImageName(index));
    EXPECT_EQ(nullptr, list_->GetItemDisplayName(index));
    EXPECT_EQ(nullptr, list_->GetItemPathName(index));
    EXPECT_EQ(nullptr, list_->GetItemInfoDescription(index));
    EXPECT_EQ(0u, list_->GetItemRAMUsage(index));
    EXPECT_EQ(0u, list_->GetItemHandleCount(index));
    EXPECT_FALSE(list_->GetItemProcessTimesOK(index));
    EXPECT_EQ(0, list_->GetItemCreationTime(index).wYear);
    EXPECT_EQ(nullptr, list_->GetItemStaticData(index));
    EXPECT_EQ(nullptr, list_->GetItemDynamicData(index));
    EXPECT_EQ(0, list_->GetItemImageListIndex(index));
    EXPECT_EQ(nullptr, list_->GetItemIcon(index));
    EXPECT_EQ(nullptr, list_->GetItemIconSmall(index));
    EXPECT_EQ(0, list_->GetItemParentCount(index, 0));
    EXPECT_EQ(0.0, list_->GetItemTreePos(index, 0));
  }
  // Valid items: values of both records, the source's from the pass's snapshot.
  EXPECT_EQ(ULONGLONG(3) << 20, list_->GetItemRAMUsage(1));
  EXPECT_EQ(21u, list_->GetItemHandleCount(1));
  EXPECT_STREQ(L"C:\\fake\\image.exe", list_->GetItemPathName(1));
  EXPECT_STREQ(L"b.exe", list_->GetItemDisplayName(1));  // no description: the image name
  EXPECT_EQ(kinetra::GetGenericProgramIcon(FALSE), list_->GetItemIconSmall(1));
  EXPECT_EQ(kinetra::GetGenericProgramIcon(TRUE), list_->GetItemIcon(1));
}

TEST_F(ProcessList, NotInitialisedListAnswersNothing) {
  EXPECT_EQ(0, list_->GetItemCount());
  EXPECT_EQ(-1, list_->GetItemByPID(4));
  EXPECT_EQ(0u, list_->GetItemPID(0));
  EXPECT_FALSE(list_->UpdateProcessList());
}

TEST_F(ProcessList, ReadOnlyMakesReadersTimeOutAfterAbout100ms) {
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  list_->SetReadOnly(TRUE);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(0, list_->GetItemCount());
  DWORD waited = GetTickCount() - t0;
  EXPECT_GE(waited, 90u);
  EXPECT_LT(waited, 3000u);
  // A time-out is not the valid index 0.
  EXPECT_EQ(-1, list_->GetItemByPID(10));
  EXPECT_EQ(0u, list_->GetItemPID(0));
  list_->SetReadOnly(FALSE);
  EXPECT_EQ(2, list_->GetItemCount());
  EXPECT_EQ(0, list_->GetItemByPID(10));
}

// One pass takes one snapshot, and the source's figures come from that same
// snapshot: they change at every pass.
TEST_F(ProcessList, OnePassTakesOneSnapshotAndTheSourceFiguresFollowIt) {
  auto procs = [](int pass) {
    fake::Proc a{10, 0, L"a.exe"}, b{20, 10, L"b.exe"};
    a.createTime = b.createTime = 3;
    a.workingSet = 4096 * pass;
    a.kernelTime = pass * kSecond / 4;
    b.handles = 5 + pass;
    return std::vector<fake::Proc>{a, b};
  };
  Start(procs(0));
  for (int pass = 1; pass <= 6; ++pass) {
    SetClock((pass + 1) * kSecond);
    Show(procs(pass));
    const int before = script_.allCalls[kinetra::kSystemProcessInformation];
    ASSERT_TRUE(list_->Update());
    EXPECT_EQ(before + 1, script_.allCalls[kinetra::kSystemProcessInformation]) << pass;
    EXPECT_EQ(ULONGLONG(4096 * pass), list_->GetItemRAMUsage(0)) << pass;
    EXPECT_EQ(DWORD(5 + pass), list_->GetItemHandleCount(1)) << pass;
    if (pass > 1) {
      EXPECT_EQ(12u, list_->GetItemCPUUsage(0)) << pass;  // 0.25 s of 2 x 1 s
    }
    // Readers of the source in between take no snapshot of their own.
    source_->GetSystemProcessorUsage();
    EXPECT_EQ(before + 1, script_.allCalls[kinetra::kSystemProcessInformation]) << pass;
  }
}

TEST_F(ProcessList, ANewSnapshotOfThousandsOfProcessesIsListedWhole) {
  std::vector<fake::Proc> many;
  for (DWORD i = 0; i < 3000; ++i) many.push_back({8 + 4 * i, 4, L"p.exe"});
  Show(many);
  list_->Init();
  EXPECT_EQ(3000, list_->GetItemCount());
  EXPECT_FALSE(list_->IsTruncated());
  EXPECT_EQ(8u + 4 * 2999, list_->GetItemPID(2999));
  EXPECT_EQ(0u, list_->GetItemPID(3000));
  ASSERT_TRUE(list_->Update());
  EXPECT_EQ(3000, list_->GetItemCount());
}

TEST_F(ProcessList, WithoutASnapshotAPassFailsAndTheListStays) {
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  script_.failStatus = LONG(0xC0000022);
  EXPECT_FALSE(list_->Update());
  EXPECT_EQ((std::vector<DWORD>{10, 20}), Pids());
  script_.failStatus = 0;
  Show({{10, 0, L"a.exe"}});
  EXPECT_TRUE(list_->Update());
  EXPECT_EQ((std::vector<DWORD>{10}), Pids());
}

// The class is asked on an item's first pass, when the snapshot's base priority
// moves, when a command says it changed it, and otherwise every eighth pass,
// an eighth of the items each pass.
TEST_F(ProcessList, PriorityIsAskedWhenItChangedAndOtherwiseEveryEighthPass) {
  std::vector<fake::Proc> procs;
  for (DWORD i = 0; i < 16; ++i) {
    fake::Proc p{100 + 4 * i, 4, L"p.exe"};
    p.createTime = 7;
    procs.push_back(p);
  }
  Start(procs);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(1, ListWorld::priorityAsks[100 + 4 * i]) << i;
  for (int pass = 0; pass < 8; ++pass) list_->Update();  // past the first spread
  for (int pass = 0; pass < 24; ++pass) {
    ListWorld::priorityAsks.clear();
    list_->Update();
    int asks = 0;
    for (auto& [pid, n] : ListWorld::priorityAsks) asks += n;
    EXPECT_EQ(2, asks) << pass;
  }
  // Another class: the snapshot's base priority moves with it, and the next
  // pass shows it.
  ListWorld::priority[120] = HIGH_PRIORITY_CLASS;
  procs[5].basePriority = 13;
  Show(procs);
  list_->Update();
  EXPECT_EQ(DWORD(HIGH_PRIORITY_CLASS), list_->GetItemProcessPriority(5));
  // A change the snapshot does not show (same base priority) that a command made.
  ListWorld::priority[128] = ABOVE_NORMAL_PRIORITY_CLASS;
  list_->PriorityChanged(128);
  list_->Update();
  EXPECT_EQ(DWORD(ABOVE_NORMAL_PRIORITY_CLASS), list_->GetItemProcessPriority(7));

  // At a fast rate the period is two seconds, not eight passes: at 0.1 s each
  // item is asked once in twenty passes.
  list_->SetUpdateInterval(100);
  for (int pass = 0; pass < 20; ++pass) list_->Update();
  ListWorld::priorityAsks.clear();
  for (int pass = 0; pass < 40; ++pass) list_->Update();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(2, ListWorld::priorityAsks[100 + 4 * i]) << i;
}

DWORD g_clock;
DWORD WINAPI TestClock() { return g_clock; }

TEST_F(ProcessList, StaticDataStopsAtTheDeadlineNewestFirst) {
  g_clock = 50000;
  seams_->ticks = TestClock;
  // Every path takes 600 ms: a second's budget fills two items per pass.
  seams_->processPath = [](DWORD, wchar_t* buf, DWORD capacity) {
    g_clock += 600;
    quarl::CopyW(buf, quarl::CchFromBytes(capacity), L"C:\\fake\\image.exe");
    return TRUE;
  };
  Show({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}, {30, 10, L"c.exe"}, {40, 10, L"d.exe"}});
  list_->Init();
  ASSERT_TRUE(list_->Update());
  std::vector<bool> filled;
  for (int i = 0; i < 4; ++i) filled.push_back(list_->GetItemStaticData(i)->IsPathOK());
  EXPECT_EQ((std::vector<bool>{false, false, true, true}), filled);
  ASSERT_TRUE(list_->Update());
  EXPECT_TRUE(list_->GetItemStaticData(0)->IsPathOK());
}

TEST_F(ProcessList, ParentAgeTestAndTreeOrder) {
  // 100: root; 200 child of 100; 300 child of 200; 400 names 200 as parent but
  // is older than it: 200 is a younger process that got a reused PID.
  ListWorld::created = {{100, 10}, {200, 20}, {300, 30}, {400, 15}};
  Start({{100, 0, L"r.exe"}, {200, 100, L"a.exe"}, {300, 200, L"b.exe"}, {400, 200, L"c.exe"}});
  EXPECT_EQ(200u, list_->GetItemParentPID(2));
  EXPECT_EQ(kinetra::kNoParent, list_->GetItemParentPID(3));
  EXPECT_EQ(0, list_->GetItemParentCount(0, 0));
  EXPECT_EQ(1, list_->GetItemParentCount(1, 0));
  EXPECT_EQ(2, list_->GetItemParentCount(2, 0));
  EXPECT_EQ(0, list_->GetItemParentCount(3, 0));  // placed as a root
  // The keys of few items: root index + index / 100^depth + index / 100^7.
  EXPECT_DOUBLE_EQ(0.0, list_->GetItemTreePos(0, 0));
  EXPECT_DOUBLE_EQ(0.01 + 1e-14, list_->GetItemTreePos(1, 0));
  EXPECT_DOUBLE_EQ((0.01 + 1e-14) + 0.0002 + 2e-14, list_->GetItemTreePos(2, 0));
  EXPECT_DOUBLE_EQ(3.0, list_->GetItemTreePos(3, 0));
}

TEST_F(ProcessList, ParentCycleAndDepthCapThroughTheList) {
  // 10 and 20 name each other as parents (no creation times to tell which is
  // wrong); 30 hangs below the cycle. A chain of 16 below root 100.
  std::vector<fake::Proc> procs = {{10, 20, L"a.exe"}, {20, 10, L"b.exe"}, {30, 20, L"c.exe"}, {100, 0, L"r.exe"}};
  for (DWORD k = 1; k <= 16; ++k) procs.push_back({100 + 4 * k, 100 + 4 * (k - 1), L"p.exe"});
  Start(procs);
  EXPECT_EQ(0, list_->GetItemParentCount(0, 0));
  EXPECT_EQ(0, list_->GetItemParentCount(1, 0));
  EXPECT_EQ(0.0, list_->GetItemTreePos(0, 0));
  EXPECT_EQ(0.0, list_->GetItemTreePos(1, 0));
  EXPECT_EQ(0.0, list_->GetItemTreePos(2, 0));
  EXPECT_EQ(12, list_->GetItemParentCount(15, 0));
  EXPECT_EQ(13, list_->GetItemParentCount(19, 0));  // the count stops at 13 levels
  // Whatever the caps do, every item of the chain still sorts after its parent.
  for (int i = 4; i < 20; ++i) EXPECT_LT(list_->GetItemTreePos(i - 1, 0), list_->GetItemTreePos(i, 0)) << i;
}

// The tree order the list gives, as indices sorted by key.
std::vector<int> TreeOrder(TL_PROCESSLIST& list) {
  std::vector<int> order(list.GetItemCount());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::vector<double> keys(order.size());
  for (size_t i = 0; i < order.size(); ++i) keys[i] = list.GetItemTreePos(int(i), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  return order;
}

// n processes in ten chains of depth up to 8 hanging off one root,
// interleaved in the snapshot, so children lie at indices far beyond 100.
void CheckTreeOrder(TL_PROCESSLIST& list, const std::function<void(const std::vector<fake::Proc>&)>& start,
                    DWORD n) {
  std::vector<fake::Proc> procs = {{4, 0, L"root.exe"}};
  std::map<DWORD, std::vector<DWORD>> children;
  std::vector<DWORD> last(10, 4);
  for (DWORD i = 1; i < n; ++i) {
    DWORD chain = i % 10;
    DWORD pid = 4 + 4 * i;
    DWORD parent = (i / 10) % 8 == 0 ? 4 : last[chain];
    procs.push_back({pid, parent, L"p.exe"});
    children[parent].push_back(pid);
    last[chain] = pid;
  }
  start(procs);
  ASSERT_EQ(int(n), list.GetItemCount());
  // Expected: each parent followed by its children in index order, each child
  // followed by its own subtree.
  std::vector<DWORD> expected;
  std::vector<DWORD> stack = {4};
  while (!stack.empty()) {
    DWORD pid = stack.back();
    stack.pop_back();
    expected.push_back(pid);
    const std::vector<DWORD>& c = children[pid];
    for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back(*it);
  }
  std::vector<DWORD> got;
  for (int i : TreeOrder(list)) got.push_back(list.GetItemPID(i));
  EXPECT_EQ(expected, got);
  for (int i = 0; i < int(n); ++i) {
    DWORD parent = list.GetItemParentPID(i);
    int p = list.GetItemByPID(parent);
    int expectDepth = p < 0 ? 0 : 1 + list.GetItemParentCount(p, 0);
    EXPECT_EQ(std::min(expectDepth, 12), list.GetItemParentCount(i, 0)) << i;
  }
}

TEST_F(ProcessList, TreeOrderOf150ProcessesInADeepTree) {
  CheckTreeOrder(*list_, [this](const std::vector<fake::Proc>& p) { Start(p); }, 150);
}

TEST_F(ProcessList, TreeOrderOf3000Processes) {
  CheckTreeOrder(*list_, [this](const std::vector<fake::Proc>& p) { Start(p); }, 3000);
}

// A version resource whose file description the test chooses: the block holds
// the translation pair and the text, and the queries point into it.
std::wstring g_description;
DWORD WINAPI DescSize(LPCWSTR, LPDWORD handle) {
  *handle = 0;
  return 1024;
}
BOOL WINAPI DescInfo(LPCWSTR, DWORD, DWORD size, LPVOID data) {
  memset(data, 0, size);
  const WORD pair[2] = {0x409, 0x4b0};
  memcpy(data, pair, sizeof pair);
  memcpy(static_cast<BYTE*>(data) + 8, g_description.c_str(), g_description.size() * sizeof(wchar_t));
  return TRUE;
}
BOOL WINAPI DescQuery(LPCVOID block, LPCWSTR name, LPVOID* value, PUINT length) {
  const BYTE* b = static_cast<const BYTE*>(block);
  if (wcscmp(name, L"\\VarFileInfo\\Translation") == 0) {
    *value = const_cast<BYTE*>(b);
    *length = 4;
    return TRUE;
  }
  if (wcsstr(name, L"FileDescription")) {
    *value = const_cast<BYTE*>(b + 8);
    *length = UINT(g_description.size());
    return TRUE;
  }
  return FALSE;
}

TEST_F(ProcessList, DisplayNameIsTheDescriptionUpTo127Characters) {
  seams_->versionSize = DescSize;
  seams_->versionInfo = DescInfo;
  seams_->versionQuery = DescQuery;
  struct {
    size_t length;
    bool description;
  } cases[] = {{0, false}, {1, true}, {127, true}, {128, false}, {200, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.length);
    g_description = std::wstring(c.length, L'd');
    TL_PROCESSLIST list;
    list.SetPerfSource(source_.get());
    Show({{10, 0, L"a.exe"}});
    list.Init();
    list.Update();
    ASSERT_TRUE(list.GetItemStaticData(0)->IsInfoOK());
    EXPECT_EQ(c.description ? g_description : std::wstring(L"a.exe"), list.GetItemDisplayName(0));
  }
}

TEST_F(ProcessList, EqualCreationTimesAreParentAndChild) {
  // A child started within its parent's first clock tick has the parent's time;
  // only a parent created later than its child is a reused PID.
  fake::Proc parent{100, 0, L"p.exe"}, child{200, 100, L"c.exe"}, orphan{300, 400, L"o.exe"},
      younger{400, 0, L"y.exe"};
  parent.createTime = child.createTime = 5000;
  orphan.createTime = 6000;
  younger.createTime = 7000;
  Start({parent, child, orphan, younger});
  EXPECT_EQ(100u, list_->GetItemParentPID(1));
  EXPECT_EQ(1, list_->GetItemParentCount(1, 0));
  EXPECT_EQ(kinetra::kNoParent, list_->GetItemParentPID(2));
  EXPECT_EQ(0, list_->GetItemParentCount(2, 0));
}

TEST_F(ProcessList, WithoutTheShellsIconTheListStillWorks) {
  seams_->genericProgramIcon = [](BOOL) -> HICON { return nullptr; };
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  EXPECT_EQ(2, list_->GetItemCount());
  ASSERT_NE(nullptr, list_->GetImageList());
  EXPECT_EQ(1, ImageList_GetImageCount(list_->GetImageList()));  // a blank entry 0
}

// With deferred icons, passes leave the image list alone; the drawing thread
// adds the icons when it asks.
// Holds the list's passes off on a thread of its own until released.
struct PassHolder {
  TL_PROCESSLIST* list;
  HANDLE held, release;
};
DWORD WINAPI HoldPassesUntilReleased(LPVOID p) {
  auto* h = static_cast<PassHolder*>(p);
  h->list->HoldPasses();
  SetEvent(h->held);
  WaitForSingleObject(h->release, 30000);
  h->list->ReleasePasses();
  return 0;
}

TEST_F(ProcessList, DeferredIconsAreAddedOnlyByTheDrawingThread) {
  ListWorld::makeIcons = true;
  list_->SetDeferredIcons(TRUE);
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  list_->Update();
  EXPECT_EQ(1, ImageList_GetImageCount(list_->GetImageList()));
  EXPECT_EQ(0, list_->GetItemImageListIndex(1));
  EXPECT_TRUE(list_->UpdateImageList());
  EXPECT_EQ(3, ImageList_GetImageCount(list_->GetImageList()));
  EXPECT_GT(list_->GetItemImageListIndex(1), 0);
  EXPECT_FALSE(list_->UpdateImageList());  // nothing new
  // While a pass runs on another thread, the drawing thread does not wait for
  // it; the icon comes at its next call.
  Show({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}, {30, 10, L"c.exe"}});
  list_->Update();
  PassHolder h{list_.get(), CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, HoldPassesUntilReleased, &h, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h.held, 30000));
  EXPECT_FALSE(list_->UpdateImageList());
  EXPECT_EQ(0, list_->GetItemImageListIndex(2));
  SetEvent(h.release);
  WaitForSingleObject(t, 30000);
  EXPECT_TRUE(list_->UpdateImageList());
  EXPECT_GT(list_->GetItemImageListIndex(2), 0);
  for (HANDLE x : {t, h.held, h.release}) CloseHandle(x);
}

TEST_F(ProcessList, RemovedItemsLoseTheirIconsAndTheirImageListEntries) {
  ListWorld::makeIcons = true;
  Start({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  ASSERT_EQ(4u, ListWorld::icons.size());
  EXPECT_GT(list_->GetItemImageListIndex(1), 0);
  int entries = ImageList_GetImageCount(list_->GetImageList());
  EXPECT_EQ(3, entries);  // the generic icon and one per item
  HICON small = list_->GetItemIconSmall(1);
  EXPECT_EQ(ListWorld::icons[1], small);  // the newest items get theirs first
  ICONINFO ii;
  // Process 20 ends; its item is kept through that pass and the next, then destroyed.
  Show({{10, 0, L"a.exe"}});
  for (int pass = 0; pass < 2; ++pass) {
    list_->Update();
    ASSERT_TRUE(GetIconInfo(small, &ii)) << pass;
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
  }
  list_->Update();
  EXPECT_FALSE(GetIconInfo(small, &ii));
  // New processes keep coming and going: the image list does not grow with them.
  for (DWORD round = 0; round < 20; ++round) {
    Show({{10, 0, L"a.exe"}, {100 + round * 4, 10, L"n.exe"}});
    list_->Update();
  }
  EXPECT_LE(ImageList_GetImageCount(list_->GetImageList()), entries + 2);
  EXPECT_GT(list_->GetItemImageListIndex(1), 0);
}

}  // namespace

// ---- threads ------------------------------------------------------------------------

namespace {

class ProcessListThreaded : public ProcessList {};

HANDLE g_snapshotTaken;
void SignalSnapshot() { ReleaseSemaphore(g_snapshotTaken, 1, nullptr); }

TEST_F(ProcessListThreaded, CollectorKeepsTheListAndStopsOnRequest) {
  Show({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}});
  list_->Init();
  g_snapshotTaken = CreateSemaphoreW(nullptr, 0, 1000000, nullptr);
  script_.onSnapshot = SignalSnapshot;
  Show({{10, 0, L"a.exe"}, {20, 10, L"b.exe"}, {30, 10, L"c.exe"}});
  list_->SetUpdateInterval(0);
  EXPECT_EQ(250u, list_->GetUpdateInterval());
  list_->SetUpdateInterval(5);
  EXPECT_EQ(5u, list_->GetUpdateInterval());
  ASSERT_TRUE(list_->StartDataThread());
  EXPECT_FALSE(list_->StartDataThread());  // one collector
  // A pass begins with its snapshot: once the second has begun, the first,
  // which saw the new process, is complete.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_snapshotTaken, 30000));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_snapshotTaken, 30000));
  EXPECT_EQ(2, list_->GetItemByPID(30));
  EXPECT_TRUE(list_->StopDataThread());
  EXPECT_TRUE(list_->StopDataThread());
  EXPECT_EQ(3, list_->GetItemCount());
  script_.onSnapshot = nullptr;
  CloseHandle(g_snapshotTaken);
}

struct Hammer {
  TL_PROCESSLIST* list;
  volatile LONG stop;
  volatile LONG reads;
  volatile LONG mismatches;
  volatile LONG passes;  // passes completed by the writer
};

// A reader as the views are: it takes a row's pointers with the passes held
// off, lets go, and reads through them afterwards, which the list allows for
// at least a whole pass. An item destroyed too early reads as destroyed.
DWORD WINAPI ReadAll(LPVOID p) {
  Hammer* h = static_cast<Hammer*>(p);
  wchar_t copy[256];
  while (!h->stop) {
    int n = h->list->GetItemCount();
    for (int i = 0; i < n; ++i) {
      const LONG before = h->passes;
      h->list->HoldPasses();
      DWORD pid = h->list->GetItemPID(i);
      const wchar_t* name = h->list->GetItemImageName(i);
      kinetra::_TASKDATASTATIC* s = h->list->GetItemStaticData(i);
      h->list->ReleasePasses();
      if (!name || !s) continue;
      quarl::CopyW(copy, 256, name);
      wchar_t want[32];
      quarl::FormatW(want, 32, L"p%u.exe", pid);
      // A reader held off the processor for two passes or more may rightly
      // find the item gone; within one pass it must not.
      if (wcscmp(copy, want) != 0 && h->passes - before <= 1) InterlockedIncrement(&h->mismatches);
      quarl::CopyW(copy, 256, s->GetPathName());
      h->list->GetItemTreePos(i, 0);
      h->list->GetItemParentPID(i);
    }
    InterlockedIncrement(&h->reads);
  }
  return 0;
}

TEST_F(ProcessListThreaded, ReadersDuringPassesThatRemoveAndAdd) {
  ListWorld::makeIcons = true;
  Start({{4, 0, L"p4.exe"}});
  Hammer h{list_.get(), 0, 0, 0, 0};
  HANDLE readers[2];
  for (HANDLE& r : readers) r = CreateThread(nullptr, 0, ReadAll, &h, 0, nullptr);
  // At least 60 passes, and on until the readers have read the list through a
  // few times (on a busy machine they may not run at first).
  for (DWORD round = 0; (round < 60 || h.reads < 10) && round < 200000; ++round) {
    std::vector<fake::Proc> procs = {{4, 0, L"p4.exe"}};
    for (DWORD k = 0; k < 30; ++k) {
      DWORD pid = 8 + 4 * (k + round % 7);
      wchar_t name[32];
      quarl::FormatW(name, 32, L"p%u.exe", pid);
      if ((k + round) % 3) procs.push_back({pid, 4, name});
    }
    Show(procs);
    list_->Update();
    InterlockedIncrement(&h.passes);
  }
  h.stop = 1;
  WaitForMultipleObjects(2, readers, TRUE, INFINITE);
  for (HANDLE r : readers) CloseHandle(r);
  EXPECT_GT(h.reads, 0);
  EXPECT_EQ(0, h.mismatches) << "a reader saw an item destroyed within a pass of taking it";
}

}  // namespace

// ---- live processes ---------------------------------------------------------------

namespace {

// Starts this test program as a waiting child and waits until it runs.
std::unique_ptr<testutil::Child> StartIdleChild() {
  auto child = std::make_unique<testutil::Child>();
  if (!child->StartWaiting()) child.reset();
  return child;
}

std::set<DWORD> ListPids(TL_PROCESSLIST& list) {
  std::set<DWORD> out;
  for (int i = 0; i < list.GetItemCount(); ++i) out.insert(list.GetItemPID(i));
  return out;
}

std::set<DWORD> SnapshotPids() {
  static TL_PROCESSNULLLIST table;
  std::set<DWORD> out;
  if (!table.Create()) return out;
  for (int i = 0; i < table.GetItemCount(); ++i) out.insert(table.GetItemPID(i));
  return out;
}

// The list after a pass equals a snapshot taken right after it; other programs
// of the session may start or end in between, so a few tries.
bool ListMatchesSnapshot(TL_PROCESSLIST& list) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    list.Update();
    if (ListPids(list) == SnapshotPids()) return true;
  }
  return false;
}

TEST(ProcessListSpawn, ChildrenThatStartAndEndBetweenPasses) {
  static TL_PROCESSLIST list;
  list.Init();
  ASSERT_GT(list.GetItemCount(), 0);
  EXPECT_GE(list.GetItemByPID(GetCurrentProcessId()), 0);
  std::vector<std::unique_ptr<testutil::Child>> children;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (int k = 0; k < 3; ++k) {
      children.push_back(StartIdleChild());
      ASSERT_TRUE(children.back());
    }
    // End the oldest two (by their handles) before the pass sees the new ones.
    std::vector<DWORD> ended;
    for (int k = 0; k < 2 && children.size() > 1; ++k) {
      ended.push_back(children.front()->Pid());
      TerminateProcess(children.front()->Handle(), 0);
      children.front()->WaitExit(30000);
      children.erase(children.begin());
    }
    ASSERT_TRUE(ListMatchesSnapshot(list));
    for (auto& c : children) {
      int at = list.GetItemByPID(c->Pid());
      ASSERT_GE(at, 0);
      EXPECT_EQ(GetCurrentProcessId(), list.GetItemParentPID(at));
      EXPECT_GE(list.GetItemParentCount(at, 0), 1);
      // Counters and times taken from the pass's snapshot.
      EXPECT_TRUE(list.GetItemProcessTimesOK(at));
      EXPECT_EQ(DWORD(NORMAL_PRIORITY_CLASS), list.GetItemProcessPriority(at));
      EXPECT_GT(list.GetItemDynamicData(at)->GetPhysicalMemoryBytes(), 0u);
    }
    for (DWORD pid : ended) {
      int at = list.GetItemByPID(pid);
      // A reused PID is another process; ours must not be there as our child.
      if (at >= 0) {
        EXPECT_NE(GetCurrentProcessId(), list.GetItemParentPID(at));
      }
    }
  }
}

}  // namespace
