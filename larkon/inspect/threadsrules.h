// The rules of the Threads page that need no window: what one thread's row and
// panels read, which rows a refresh adds and removes, and the two menus.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "larkon/inspect/perfrules.h"
#include "larkon/inspect/propertyrules.h"

namespace larkon {

// One thread as the page shows it: a copy taken from the thread list at each
// refresh, so that the page never reads texts the list's symbol thread is
// writing meanwhile.
struct THREADVIEW {
  static constexpr size_t kTextChars = 512;
  DWORD tid;
  DWORD pid;
  FILETIME created;  // UTC; zero when the thread could not be opened
  double cpu;        // percent
  double average;
  int priority;
  ULONG_PTR start;
  ULONG_PTR moduleBase;
  DWORD lastError;
  DWORD lastStatus;
  SYSTEMTIME creation;  // local
  SYSTEMTIME runtime, kernel, user, total;  // duration records
  wchar_t module[kTextChars];
  wchar_t display[kTextChars];
};

// An address in hex: "0x" and at least `minDigits` digits, all of them when the
// address does not fit in 32 bits (the 64-bit build's images lie above 4 GB).
void FormatThreadAddress(ULONGLONG address, int minDigits, wchar_t* buf, size_t cch);

// The Start Address cell: the resolved "module!symbol()" text; else
// "module+0xOFFSET"; else the bare address; else nothing.
void FormatStartCell(const THREADVIEW& t, wchar_t* buf, size_t cch);
// The CPU cell: "12.50%", or nothing at 0 %.
void FormatCpuCell(double cpu, wchar_t* buf, size_t cch);
// The string of a thread's base priority among the seven named ones; 0 for
// any other value (the page then shows the number).
UINT ThreadPriorityString(int priority);
// "NAME (code)".
void FormatLastError(DWORD code, wchar_t* buf, size_t cch);

// The texts the panels are built from, in the window's language.
struct THREADTEXTS {
  STARTTIMETEXTS start;
  DURATIONTEXTS durations;
  const wchar_t* priorities[7];  // time critical, high, above normal, normal, below normal, low, idle
};

enum THREADFIELD {
  TF_PRIORITY, TF_CPU, TF_AVERAGE, TF_STARTTIME, TF_RUNTIME, TF_KERNEL, TF_USER, TF_TOTAL,
  TF_ABSOLUTE, TF_MODULE, TF_RELATIVE, TF_LASTERROR, TF_LASTSTATUS, TF_COUNT
};
// Every panel field of one thread, seen at `now` (local time).
void FormatThreadFields(const THREADVIEW& t, const SYSTEMTIME& now, const THREADTEXTS& texts,
                        wchar_t out[TF_COUNT][kFieldChars]);

// A row of the windows list: the title, or "[No Title]", then a blank and the
// empty text for a visible window or `invisible` for a hidden one.
void FormatWindowCell(const wchar_t* title, BOOL visible, const wchar_t* invisible, wchar_t* buf, size_t cch);

// What one refresh does to rows keyed by a pointer-sized value: the rows whose
// key is gone, highest row first, and the keys without a row, in list order.
struct KEYPLAN {
  std::vector<int> deleteRows;
  std::vector<ULONG_PTR> insertKeys;
};
KEYPLAN PlanKeyedRows(const std::vector<ULONG_PTR>& rowKeys, const std::vector<ULONG_PTR>& listKeys);

// The thread menu: call stack (default), a separator, terminate, and suspend
// or resume. Neither action is offered on the thread that runs the page (it
// would stop or end the window in the middle of its own message).
struct THREADMENUTEXTS {
  const wchar_t* callStack;
  const wchar_t* terminate;
  const wchar_t* suspend;
  const wchar_t* resume;
};
HMENU BuildThreadMenu(const THREADMENUTEXTS& texts, BOOL suspended, BOOL pageThread);

// The window menu, its items greyed by the window's state.
struct WINDOWMENUTEXTS {
  const wchar_t* front;
  const wchar_t* hide;
  const wchar_t* restore;
  const wchar_t* maximize;
  const wchar_t* minimize;
  const wchar_t* close;
};
HMENU BuildWindowMenu(const WINDOWMENUTEXTS& texts, BOOL visible, BOOL iconic, BOOL zoomed);

}  // namespace larkon
