// The rules of the Performance and Memory pages that need no window: how a
// duration reads, and which field gets which text from one reading of a
// process's figures.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// The day prefixes of a duration in the window's language: "%d Day " and
// "%d Days " (one %d each, the trailing blank belongs to the text).
struct DURATIONTEXTS {
  const wchar_t* oneDay;
  const wchar_t* days;
};

// The duration a record carries (the date that far after 1 January 1601, as
// the process records encode it), in 100 ns units. False for the all-zero
// record, which stands for "no value", and for a record that is no date.
BOOL DurationFromRecord(const SYSTEMTIME& record, ULONGLONG* duration);

// "<prefix> hh:mm:ss" or, with milliseconds, "<prefix> hh:mm:ss.mmm". The day
// count is taken from the duration itself, so it goes on past a month; no day
// gives the empty prefix (the text then begins with the blank).
void FormatDuration(ULONGLONG duration, BOOL milliseconds, const DURATIONTEXTS& texts, wchar_t* buf, size_t cch);

// A text every field can hold: the control's limit is 511 characters.
constexpr size_t kFieldChars = 512;

struct FIELDTEXT {
  BOOL set;  // false: the field keeps its last text
  wchar_t text[kFieldChars];
};

// One reading of a process for the Performance page; the I/O kinds in the
// page's order: write, read, other.
enum IOKIND { IO_WRITE, IO_READ, IO_OTHER, IO_KINDS };
struct PERFFIGURES {
  DWORD cpuUsage;       // percent
  DWORD priorityClass;  // as GetPriorityClass gives it; 0 when unknown
  SYSTEMTIME created;   // creation time (year 0 or 1601: not known)
  SYSTEMTIME runtime, kernel, user, cpuTime;  // duration records
  ULONGLONG ioOperations[IO_KINDS];
  ULONGLONG ioBytes[IO_KINDS];
  DWORD ioDelta[IO_KINDS];  // bytes per second
  DWORD pagefaults;
};

enum PERFFIELD {
  PF_CPU_USAGE, PF_PRIORITY, PF_TOTAL_CPU, PF_KERNEL, PF_USER, PF_RUNTIME,
  PF_WRITE_OPS, PF_WRITE_DELTA, PF_READ_OPS, PF_READ_DELTA, PF_OTHER_OPS, PF_OTHER_DELTA,
  PF_PAGEFAULTS, PF_COUNT
};

// The six priority names, indexed by PRIORITYNAME, and the text of a class
// that has none of them.
enum PRIORITYNAME { PN_REALTIME, PN_HIGH, PN_ABOVE_NORMAL, PN_NORMAL, PN_BELOW_NORMAL, PN_IDLE, PN_COUNT };
struct PERFTEXTS {
  DURATIONTEXTS durations;
  const wchar_t* priorities[PN_COUNT];
  const wchar_t* notAvailable;
};

// The index of a priority class among PRIORITYNAME, or -1 for any other value.
int PriorityNameIndex(DWORD priorityClass);

// The texts of the Performance page's fields for one reading. A field whose
// figure is not there (no I/O of that kind, no page faults, a zero time, an
// unknown creation time) is left unset and keeps what it shows.
void FormatPerformanceFields(const PERFFIGURES& f, const PERFTEXTS& texts, FIELDTEXT out[PF_COUNT]);

// One reading of a process for the Memory page.
struct MEMFIGURES {
  ULONGLONG physical, physicalPeak;
  LONGLONG physicalDelta;  // bytes per second
  ULONGLONG pagefile, pagefilePeak;
  LONGLONG pagefileDelta;
  ULONGLONG privateBytes;
  DWORD handles, gdiObjects, userObjects;
};

enum MEMFIELD {
  MF_PHYSICAL, MF_PHYSICAL_PEAK, MF_PHYSICAL_DELTA, MF_PAGEFILE, MF_PAGEFILE_PEAK, MF_PAGEFILE_DELTA,
  MF_PRIVATE, MF_HANDLES, MF_GDI, MF_USER, MF_COUNT
};

// The texts of the Memory page's fields; the page-file and physical groups are
// left unset while their peak is zero.
void FormatMemoryFields(const MEMFIGURES& f, FIELDTEXT out[MF_COUNT]);

}  // namespace larkon
