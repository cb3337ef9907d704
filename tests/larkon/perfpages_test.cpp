// The Performance and Memory pages of the properties window: how durations
// read, and which field shows what for one reading of a process.
#include <windows.h>

#include <gtest/gtest.h>

#include "kinetra/taskdata.h"
#include "larkon/inspect/perfrules.h"

namespace {

constexpr ULONGLONG kMs = 10000;
constexpr ULONGLONG kSecond = 1000 * kMs;
constexpr ULONGLONG kHour = 3600 * kSecond;
constexpr ULONGLONG kDay = 24 * kHour;

const larkon::DURATIONTEXTS kEnglishDays = {L"%d Day ", L"%d Days "};

// A duration record as the process records carry it.
SYSTEMTIME Record(ULONGLONG duration) {
  SYSTEMTIME st;
  EXPECT_TRUE(kinetra::DurationToSystemTime(duration, &st));
  return st;
}

const larkon::PERFTEXTS kTexts = {
    kEnglishDays,
    {L"Realtime", L"High", L"Above Normal", L"Normal", L"Below Normal", L"Idle"},
    L"n/a"};

// A process that has run a while and did some of everything.
larkon::PERFFIGURES BusyProcess() {
  larkon::PERFFIGURES f = {};
  f.cpuUsage = 7;
  f.priorityClass = NORMAL_PRIORITY_CLASS;
  f.created = {2026, 3, 0, 15, 8, 5, 9, 0};
  f.runtime = Record(kHour);
  f.kernel = Record(2 * kSecond);
  f.user = Record(3 * kSecond);
  f.cpuTime = Record(5 * kSecond);
  for (int k = 0; k < larkon::IO_KINDS; ++k) {
    f.ioOperations[k] = 10 + k;
    f.ioBytes[k] = 4096;
    f.ioDelta[k] = 2048;
  }
  f.pagefaults = 12;
  return f;
}

TEST(DurationText, Table) {
  struct Case {
    ULONGLONG duration;
    BOOL milliseconds;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {0, TRUE, L" 00:00:00.000"},
      {kMs * 62500, TRUE, L" 00:01:02.500"},
      {kDay, TRUE, L"1 Day  00:00:00.000"},
      {kDay - kMs, TRUE, L" 23:59:59.999"},
      {2 * kDay + 3 * kHour, FALSE, L"2 Days  03:00:00"},
      // Past a month the days still count from the duration.
      {31 * kDay, FALSE, L"31 Days  00:00:00"},
      {40 * kDay + 5 * kHour + 1500 * kMs, TRUE, L"40 Days  05:00:01.500"},
      {400 * kDay + 59 * kSecond, FALSE, L"400 Days  00:00:59"},
      // Below a millisecond is cut, not rounded.
      {kSecond - 1, TRUE, L" 00:00:00.999"},
  };
  for (const Case& c : cases) {
    ULONGLONG back = ~0ull;
    ASSERT_TRUE(larkon::DurationFromRecord(Record(c.duration), &back)) << c.expected;
    // The record holds whole milliseconds.
    EXPECT_EQ(c.duration - c.duration % kMs, back) << c.expected;
    wchar_t buf[64];
    larkon::FormatDuration(back, c.milliseconds, kEnglishDays, buf, 64);
    EXPECT_STREQ(c.expected, buf);
  }
  SYSTEMTIME none = {};
  ULONGLONG back = 42;
  EXPECT_FALSE(larkon::DurationFromRecord(none, &back));
  EXPECT_EQ(42u, back);
}

TEST(PerformanceFields, TimesShowOnlyWhenThere) {
  // A zero time and the all-zero record both leave the field as it is; a run
  // time needs a known creation time, and then even zero is shown.
  larkon::PERFFIGURES f = BusyProcess();
  f.kernel = Record(0);
  f.user = SYSTEMTIME{};
  f.cpuTime = Record(40 * kDay + 62 * kSecond);
  larkon::FIELDTEXT out[larkon::PF_COUNT];
  larkon::FormatPerformanceFields(f, kTexts, out);
  EXPECT_FALSE(out[larkon::PF_KERNEL].set);
  EXPECT_FALSE(out[larkon::PF_USER].set);
  ASSERT_TRUE(out[larkon::PF_TOTAL_CPU].set);
  EXPECT_STREQ(L"40 Days  00:01:02.000", out[larkon::PF_TOTAL_CPU].text);
  ASSERT_TRUE(out[larkon::PF_RUNTIME].set);
  EXPECT_STREQ(L" 01:00:00", out[larkon::PF_RUNTIME].text);

  for (WORD year : {WORD(0), WORD(1601)}) {
    f.created.wYear = year;
    larkon::FormatPerformanceFields(f, kTexts, out);
    EXPECT_FALSE(out[larkon::PF_RUNTIME].set) << year;
  }
  f.created.wYear = 2026;
  f.runtime = Record(0);
  larkon::FormatPerformanceFields(f, kTexts, out);
  ASSERT_TRUE(out[larkon::PF_RUNTIME].set);
  EXPECT_STREQ(L" 00:00:00", out[larkon::PF_RUNTIME].text);
}

TEST(PerformanceFields, IoKindsCountsAndPageFaults) {
  using namespace larkon;
  struct Case {
    const char* what;
    void (*change)(PERFFIGURES&);
    PERFFIELD field;
    const wchar_t* expected;  // null: the field keeps its text
  };
  const Case cases[] = {
      {"write ops", [](PERFFIGURES&) {}, PF_WRITE_OPS, L"10"},
      {"write delta", [](PERFFIGURES&) {}, PF_WRITE_DELTA, L"2 KB/s"},
      {"no bytes written", [](PERFFIGURES& f) { f.ioBytes[IO_WRITE] = 0; }, PF_WRITE_OPS, nullptr},
      {"no bytes written, delta", [](PERFFIGURES& f) { f.ioBytes[IO_WRITE] = 0; }, PF_WRITE_DELTA, nullptr},
      {"no bytes read", [](PERFFIGURES& f) { f.ioBytes[IO_READ] = 0; }, PF_READ_OPS, nullptr},
      {"no bytes read, others stay", [](PERFFIGURES& f) { f.ioBytes[IO_READ] = 0; }, PF_OTHER_OPS, L"12"},
      {"no other bytes", [](PERFFIGURES& f) { f.ioBytes[IO_OTHER] = 0; }, PF_OTHER_DELTA, nullptr},
      {"3e9 operations", [](PERFFIGURES& f) { f.ioOperations[IO_READ] = 3000000000ull; }, PF_READ_OPS,
       L"3000000000"},
      {"2^40 operations", [](PERFFIGURES& f) { f.ioOperations[IO_OTHER] = 1ull << 40; }, PF_OTHER_OPS,
       L"1099511627776"},
      {"fast writes", [](PERFFIGURES& f) { f.ioDelta[IO_WRITE] = 0xFFFFFFFFu; }, PF_WRITE_DELTA,
       L"4194303 KB/s"},
      {"page faults", [](PERFFIGURES& f) { f.pagefaults = 3000000000u; }, PF_PAGEFAULTS, L"3000000000"},
      {"no page faults", [](PERFFIGURES& f) { f.pagefaults = 0; }, PF_PAGEFAULTS, nullptr},
      {"cpu 100", [](PERFFIGURES& f) { f.cpuUsage = 100; }, PF_CPU_USAGE, L"100 %"},
      {"below normal", [](PERFFIGURES& f) { f.priorityClass = BELOW_NORMAL_PRIORITY_CLASS; }, PF_PRIORITY,
       L"Below Normal"},
      {"realtime", [](PERFFIGURES& f) { f.priorityClass = REALTIME_PRIORITY_CLASS; }, PF_PRIORITY, L"Realtime"},
      {"idle", [](PERFFIGURES& f) { f.priorityClass = IDLE_PRIORITY_CLASS; }, PF_PRIORITY, L"Idle"},
      {"unknown class", [](PERFFIGURES& f) { f.priorityClass = 0; }, PF_PRIORITY, L"n/a"},
      {"odd class", [](PERFFIGURES& f) { f.priorityClass = 0x40000; }, PF_PRIORITY, L"n/a"},
  };
  for (const Case& c : cases) {
    PERFFIGURES f = BusyProcess();
    c.change(f);
    FIELDTEXT out[PF_COUNT];
    FormatPerformanceFields(f, kTexts, out);
    if (!c.expected) {
      EXPECT_FALSE(out[c.field].set) << c.what;
      continue;
    }
    ASSERT_TRUE(out[c.field].set) << c.what;
    EXPECT_STREQ(c.expected, out[c.field].text) << c.what;
  }
}

TEST(MemoryFields, Table) {
  using namespace larkon;
  const MEMFIGURES busy = {
      5000ull << 20, 6000ull << 20, -3000,  // physical: 5000 MB, peak 6000 MB, shrinking
      3ull << 30, 4ull << 30, 1023 * 1024 + 1023,  // page file
      3000000000ull << 10, 123, 45, 67};
  struct Case {
    const char* what;
    void (*change)(MEMFIGURES&);
    MEMFIELD field;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"physical", [](MEMFIGURES&) {}, MF_PHYSICAL, L"5120000 KB"},
      {"physical peak", [](MEMFIGURES&) {}, MF_PHYSICAL_PEAK, L"6144000 KB"},
      {"shrinking towards zero", [](MEMFIGURES&) {}, MF_PHYSICAL_DELTA, L"-2 KB/s"},
      {"less than a KB down", [](MEMFIGURES& f) { f.physicalDelta = -1023; }, MF_PHYSICAL_DELTA, L"0 KB/s"},
      {"paged", [](MEMFIGURES&) {}, MF_PAGEFILE, L"3145728 KB"},
      {"paged peak", [](MEMFIGURES&) {}, MF_PAGEFILE_PEAK, L"4194304 KB"},
      {"growing", [](MEMFIGURES&) {}, MF_PAGEFILE_DELTA, L"1023 KB/s"},
      {"private past 2^31 KB", [](MEMFIGURES&) {}, MF_PRIVATE, L"3000000000 KB"},
      {"handles", [](MEMFIGURES&) {}, MF_HANDLES, L"123"},
      {"gdi", [](MEMFIGURES&) {}, MF_GDI, L"45"},
      {"user", [](MEMFIGURES&) {}, MF_USER, L"67"},
      {"no physical peak", [](MEMFIGURES& f) { f.physicalPeak = 0; }, MF_PHYSICAL, nullptr},
      {"no physical peak, delta", [](MEMFIGURES& f) { f.physicalPeak = 0; }, MF_PHYSICAL_DELTA, nullptr},
      {"no page-file peak", [](MEMFIGURES& f) { f.pagefilePeak = 0; }, MF_PAGEFILE_DELTA, nullptr},
      {"no page-file peak, physical stays", [](MEMFIGURES& f) { f.pagefilePeak = 0; }, MF_PHYSICAL_PEAK,
       L"6144000 KB"},
  };
  for (const Case& c : cases) {
    MEMFIGURES f = busy;
    c.change(f);
    FIELDTEXT out[MF_COUNT];
    FormatMemoryFields(f, out);
    if (!c.expected) {
      EXPECT_FALSE(out[c.field].set) << c.what;
      continue;
    }
    ASSERT_TRUE(out[c.field].set) << c.what;
    EXPECT_STREQ(c.expected, out[c.field].text) << c.what;
  }
}

}  // namespace
