// The main window's process list view: the control over the process list, its
// rows, columns and selection. The rules behind it are in processrules.h.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "larkon/shell/processrules.h"
#include "larkon/shell/rowmarkrules.h"

class TL_PROCESSLIST;

namespace larkon {

// The process list view's state (part of the main window's; its address is the
// list view's user data).
// What the view last wrote to its control, so that a steady refresh asks the
// control nothing: every question to a control is a message, and a list of a
// hundred rows and thirteen columns asked cell by cell costs more than the
// snapshot behind it. The control is asked again only when rows came, went or
// were sorted, or when it no longer looks like what was written.
struct PROCESSVIEWCACHE {
  struct ROW {
    int image = -1;
    int indent = -1;
    std::array<std::wstring, kProcessColumns> text;
    ROWMARK mark = kMarkNone;  // how the row is drawn beyond its cells
    // The values it was last written from; an ended process's kept row sorts
    // by them (its texts then point into `text`).
    PROCESSROW last = {};
  };
  HWND listView = nullptr;
  std::vector<DWORD> rowPids;  // the rows' processes, top to bottom
  std::unordered_map<DWORD, ROW> rows;
  // Buffers kept from pass to pass.
  std::vector<PROCESSROW> items;
  std::vector<std::pair<DWORD, int>> byPid;  // sorted by PID: the item's index
  std::vector<DWORD> listPids;
  std::vector<PROCESSROW> shown;
  std::vector<uint8_t> visibility;  // by list index, while a filter is typed
  BOOL anyMark = FALSE;             // some row has a mark: the control asks how to draw rows
};

struct _PROCESSLISTVIEW {
  DWORD sortMode;
  BOOL reverse;
  TL_PROCESSLIST* processList;
  HWND listView;
  DWORD spare[2];
  PROCESSVIEWCACHE cache;
};

// Where the view's rows come from: the live process list, a fixed table in tests.
struct PROCESSROWSOURCE {
  void* context;
  // The number of items; -1 when the list cannot be read now.
  int (*count)(void* context);
  // The values of the item at that list index; FALSE when it cannot be read now.
  BOOL (*read)(void* context, int index, PROCESSROW* row);
};

// The live list, read through its getters (each takes the list's lock). The
// texts point into the list's items, which stay readable for a whole pass.
PROCESSROWSOURCE LiveRowSource(TL_PROCESSLIST* list);
// The creation time of the list's item (UTC, 100 ns); 0 when unknown.
ULONGLONG ProcessCreatedUtc(TL_PROCESSLIST* list, int index);

// The 13 columns (headers in the current language), the row images and the
// styles; columnOrder (13 column indices) is applied when given.
void SetUpProcessListView(_PROCESSLISTVIEW* view, HWND listView, HIMAGELIST images, const int* columnOrder);
// The column order of creation, 0 to 12.
void RestoreProcessColumns(_PROCESSLISTVIEW* view);

// A row's process: its ID and creation time (0 when unknown).
struct ROWPROCESS {
  DWORD pid;
  ULONGLONG createdUtc;
};

struct VIEWREFRESH {
  // The list could not be read (its getters timed out): no row was touched.
  BOOL skipped;
  int removed;
  int added;
  BOOL sorted;
  // The process of every row after the refresh, by PID (empty when skipped).
  std::vector<ROWPROCESS> shown;
};
// One list refresh: rows of gone processes removed, new ones added at the top,
// indent and image written only when they changed, texts only when they differ,
// and one sort only when some neighbours are out of order. A list that cannot
// be read is no list without processes: the refresh is skipped and every row
// stays as it is.
//
// With `extras`, a refresh also filters the rows and marks what changed (see
// ROWEXTRAS); without, or with an empty filter and no highlights, it is the
// plain refresh above.
struct ROWEXTRAS {
  const wchar_t* filter;   // folded (FoldFilter); null or empty for every row
  HIGHLIGHTS* highlights;  // null for none
  HIGHLIGHTSETTINGS settings;
  ULONGLONG nowMs;
  // This refresh is a step of the highlights (a timed refresh); FALSE for one
  // that only shows the rows again (a sort, a keystroke in the filter): the
  // marks then stay as they are.
  BOOL advance;
};
VIEWREFRESH RefreshProcessListView(_PROCESSLISTVIEW* view, const PROCESSROWSOURCE& source, BOOL blankZero,
                                   const ROWEXTRAS* extras = nullptr);

// An ended process's row, kept for one more refresh, no longer names it: its
// item parameter is the ID with this bit set, which no process has, so that
// the row is found by no process and commands on it find none.
constexpr DWORD kEndedRowBit = 0x80000000;
// The mark of a row by its item parameter; kMarkNone for a row never marked.
ROWMARK ProcessRowMark(const _PROCESSLISTVIEW* view, DWORD rowParam);

// Selection step 1: a list without a selection mark gets it on row 2.
void EnsureSelectionMark(HWND listView);
// The process of the row at the selection mark (row 2 when there is no mark),
// kNoProcess when that row does not exist. Reads only.
DWORD GetSelectedProcessID(HWND listView);
// The row of that process; -1 when it has none.
int FindProcessRow(HWND listView, DWORD pid);

}  // namespace larkon
