#include "larkon/inspect/perfrules.h"

#include <cstdarg>
#include <cstring>

#include "quarl/base/strfmt.h"

namespace larkon {

namespace {

constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kTicksPerSecond = 1000 * kTicksPerMs;
constexpr ULONGLONG kTicksPerHour = 3600 * kTicksPerSecond;
constexpr ULONGLONG kTicksPerDay = 24 * kTicksPerHour;

void Set(FIELDTEXT& field, const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  quarl::VFormatW(field.text, kFieldChars, fmt, ap);
  va_end(ap);
  field.set = TRUE;
}

// A time field shows only a duration that is there and not zero: a process
// that has not run yet has nothing to show.
void SetTime(FIELDTEXT& field, const SYSTEMTIME& record, BOOL milliseconds, const DURATIONTEXTS& texts,
             BOOL zeroIsValue) {
  ULONGLONG duration = 0;
  if (!DurationFromRecord(record, &duration)) return;
  if (duration == 0 && !zeroIsValue) return;
  FormatDuration(duration, milliseconds, texts, field.text, kFieldChars);
  field.set = TRUE;
}

}  // namespace

BOOL DurationFromRecord(const SYSTEMTIME& record, ULONGLONG* duration) {
  static const SYSTEMTIME kNone = {};
  if (memcmp(&record, &kNone, sizeof record) == 0) return FALSE;
  FILETIME ft;
  if (!SystemTimeToFileTime(&record, &ft)) return FALSE;
  *duration = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return TRUE;
}

void FormatDuration(ULONGLONG duration, BOOL milliseconds, const DURATIONTEXTS& texts, wchar_t* buf, size_t cch) {
  // A ULONGLONG of 100 ns spans fewer than 2^31 days, so the count fits an int.
  const int days = int(duration / kTicksPerDay);
  const ULONGLONG rest = duration % kTicksPerDay;
  const int hour = int(rest / kTicksPerHour);
  const int minute = int(rest / (60 * kTicksPerSecond) % 60);
  const int second = int(rest / kTicksPerSecond % 60);
  const int ms = int(rest / kTicksPerMs % 1000);
  wchar_t prefix[64] = L"";
  if (days == 1)
    quarl::FormatW(prefix, 64, texts.oneDay, days);
  else if (days > 1)
    quarl::FormatW(prefix, 64, texts.days, days);
  if (milliseconds)
    quarl::FormatW(buf, cch, L"%s %.2d:%.2d:%.2d.%.3d", prefix, hour, minute, second, ms);
  else
    quarl::FormatW(buf, cch, L"%s %.2d:%.2d:%.2d", prefix, hour, minute, second);
}

int PriorityNameIndex(DWORD priorityClass) {
  switch (priorityClass) {
    case REALTIME_PRIORITY_CLASS: return PN_REALTIME;
    case HIGH_PRIORITY_CLASS: return PN_HIGH;
    case ABOVE_NORMAL_PRIORITY_CLASS: return PN_ABOVE_NORMAL;
    case NORMAL_PRIORITY_CLASS: return PN_NORMAL;
    case BELOW_NORMAL_PRIORITY_CLASS: return PN_BELOW_NORMAL;
    case IDLE_PRIORITY_CLASS: return PN_IDLE;
    default: return -1;
  }
}

void FormatPerformanceFields(const PERFFIGURES& f, const PERFTEXTS& texts, FIELDTEXT out[PF_COUNT]) {
  for (int i = 0; i < PF_COUNT; ++i) {
    out[i].set = FALSE;
    out[i].text[0] = 0;
  }
  Set(out[PF_CPU_USAGE], L"%u %%", unsigned(f.cpuUsage));
  const int prio = PriorityNameIndex(f.priorityClass);
  Set(out[PF_PRIORITY], L"%s", prio < 0 ? texts.notAvailable : texts.priorities[prio]);

  if (f.created.wYear != 0 && f.created.wYear != 1601)
    SetTime(out[PF_RUNTIME], f.runtime, FALSE, texts.durations, TRUE);
  SetTime(out[PF_KERNEL], f.kernel, TRUE, texts.durations, FALSE);
  SetTime(out[PF_USER], f.user, TRUE, texts.durations, FALSE);
  SetTime(out[PF_TOTAL_CPU], f.cpuTime, TRUE, texts.durations, FALSE);

  static const PERFFIELD kOps[IO_KINDS] = {PF_WRITE_OPS, PF_READ_OPS, PF_OTHER_OPS};
  static const PERFFIELD kDeltas[IO_KINDS] = {PF_WRITE_DELTA, PF_READ_DELTA, PF_OTHER_DELTA};
  for (int k = 0; k < IO_KINDS; ++k) {
    if (f.ioBytes[k] == 0) continue;
    Set(out[kOps[k]], L"%I64u", f.ioOperations[k]);
    Set(out[kDeltas[k]], L"%u KB/s", unsigned(f.ioDelta[k] >> 10));
  }
  if (f.pagefaults) Set(out[PF_PAGEFAULTS], L"%u", unsigned(f.pagefaults));
}

void FormatMemoryFields(const MEMFIGURES& f, FIELDTEXT out[MF_COUNT]) {
  for (int i = 0; i < MF_COUNT; ++i) {
    out[i].set = FALSE;
    out[i].text[0] = 0;
  }
  Set(out[MF_PRIVATE], L"%I64u KB", f.privateBytes >> 10);
  Set(out[MF_HANDLES], L"%u", unsigned(f.handles));
  Set(out[MF_GDI], L"%u", unsigned(f.gdiObjects));
  Set(out[MF_USER], L"%u", unsigned(f.userObjects));
  if (f.pagefilePeak) {
    Set(out[MF_PAGEFILE], L"%I64u KB", f.pagefile >> 10);
    Set(out[MF_PAGEFILE_PEAK], L"%I64u KB", f.pagefilePeak >> 10);
    // Shrinking memory reads as a negative rate, cut towards zero.
    Set(out[MF_PAGEFILE_DELTA], L"%I64d KB/s", f.pagefileDelta / 1024);
  }
  if (f.physicalPeak) {
    Set(out[MF_PHYSICAL], L"%I64u KB", f.physical >> 10);
    Set(out[MF_PHYSICAL_PEAK], L"%I64u KB", f.physicalPeak >> 10);
    Set(out[MF_PHYSICAL_DELTA], L"%I64d KB/s", f.physicalDelta / 1024);
  }
}

}  // namespace larkon
