// The virtual memory of one process: the memory viewer window (opened from
// the process actions, on a thread of its own) with its string search and the
// search's progress window, and the Virtual Memory page of the properties
// window. Both views show, for an address, its region, its symbol and source
// line and a dump of the memory from there to the region's end.
#pragma once

#include <windows.h>

namespace larkon {

// The viewer's record: allocated zeroed by the opener and freed once the
// viewer's thread has ended. The progress window runs on a thread of its own
// and reads the search's figures and sets `cancel` without a lock: each is one
// aligned word, read and written whole.
struct _MEMORYVIEWER {
  volatile LONG cancel;          // the search stops at its next check
  volatile ULONG_PTR current;    // the address the search is at
  volatile LONG running;         // a search runs
  volatile SIZE_T total;         // the bytes the search will read
  volatile SIZE_T done;          // the bytes it has read
  HWND owner;                    // the window that opened the viewer
  HWND viewer;
  HWND search;                   // null while the search is not open
  HWND progress;
  DWORD pid;
  // The process's creation time (the list's units; 0 for whichever has the ID)
  // and the process as the viewer opened it once: it keeps that process's
  // memory the one shown even when the ID is given to another one.
  ULONGLONG created;
  HANDLE process;
  DWORD64 shown;  // the address the viewer shows
  HFONT viewerFont;
  HFONT searchFont;
};

INT_PTR CALLBACK MemoryViewerProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK MemorySearchProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK MemoryProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK VirtualMemoryPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Command 263: the viewer for that process (creation time in the list's
// units, 0 for whichever process has the ID); returns when it has closed,
// having dispatched this thread's messages meanwhile.
void OpenMemoryViewer(DWORD pid, ULONGLONG created, HWND owner);

// The font of the dumps, address boxes and result list: "Courier New" of
// height 11, or a fixed-pitch face in its place. The caller deletes it.
HFONT CreateDumpFont();

// The symbol and source line of an address in a process, as the viewer shows
// them: "module!symbol()", "module+0xN" or `unknown`; "file(line)" or
// `unknown`. Holds the program-wide debug-help lock throughout.
void ViewerSymbolTexts(HANDLE process, DWORD64 address, const wchar_t* unknown, wchar_t* symbol, size_t symbolCch,
                       wchar_t* source, size_t sourceCch);

// What tests watch; each is called on the window's own thread.
struct MEMVIEWER_SEAMS {
  void (*shown)(HWND viewer, DWORD64 address);  // after the viewer was asked to show an address
  void (*searchRead)(HWND search, DWORD64 address, size_t bytes);  // after each chunk the search read
  void (*searchEnded)(HWND search, size_t found, BOOL stopped);
  void (*progressShown)(HWND progress);
  void (*pageShown)(HWND page, DWORD64 address);
};
// Null restores the real behaviour.
void SetMemViewerSeams(const MEMVIEWER_SEAMS* seams);
const MEMVIEWER_SEAMS& MemViewerSeams();

}  // namespace larkon
