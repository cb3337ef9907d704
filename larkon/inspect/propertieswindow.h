// The properties window of one process: a frame with a tree of pages, on a
// thread of its own, for as long as the user keeps it open. Any number may be
// open at once, several for one process too.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "kinetra/imports.h"
#include "kinetra/wswatch.h"
#include "larkon/inspect/propertyrules.h"
#include "quarl/base/objhdr.h"

class TL_PROCESSLIST;
namespace kinetra {
class _HANDLELIST;
}

namespace larkon {

struct _PROPERTIESWINDOW;

// The small records of the pages that are created apart from the language
// module's: the common object header (the first word the same for both, the
// second the page's own; "del" in the first once deleted), then the owner.
struct _IMPORTSPAGE {
  quarl::OBJHEADER hdr;
  _PROPERTIESWINDOW* window;
  HWND page;
  BOOL loaded;                   // the tree was built (once, when first shown)
  kinetra::_IMPORTLIST imports;  // freed with the record
};
struct _PAGEFAULTPAGE {
  quarl::OBJHEADER hdr;
  _PROPERTIESWINDOW* window;
  HWND page;
  kinetra::_WSWATCH watch;  // released with the record, which stops it
  int sortColumn;
  BOOL reverse;
  BOOL monitoring;
};

constexpr int kPropertyPages = int(PROPERTYPAGE::Count);

struct _PROPERTIESWINDOW {
  _IMPORTSPAGE* importsPage;
  _PAGEFAULTPAGE* pagefaultPage;
  HWND mainWindow;  // told of the frame's opening and closing; may be null
  HWND owner;
  HINSTANCE module;
  HWND frame;
  HWND pages[kPropertyPages];
  // The process shown: its ID and creation time (the list's units; 0 until
  // known). Another creation time under the same ID is another process.
  DWORD pid;
  ULONGLONG created;
  BOOL topmost;
  TL_PROCESSLIST* processList;
  // The exit watch: the process opened once, kept until the frame ends.
  HANDLE process;
  BOOL ended;
  BOOL seenInList;
  HIMAGELIST treeImages;
  HICON statusIcon;
  // The handles of the process, shared by the Handles and Files pages (made by
  // the first that needs it, released with the frame).
  kinetra::_HANDLELIST* handles;
  // The page shown first when the tree lists it (else the first page).
  PROPERTYPAGE firstPage;
};

// Opens a properties window for that process (creation time in the list's
// units, 0 for whichever process has the ID now) on a thread of its own, and
// returns at once. The owner's always-on-top state is copied; the main window,
// when set, is told of the frame's opening and closing. FALSE when the thread
// could not be started.
BOOL OpenProcessProperties(DWORD pid, ULONGLONG created, HWND owner, HWND mainWindow);
// The same, showing that page first when the tree lists it.
BOOL OpenProcessPropertiesAt(DWORD pid, ULONGLONG created, HWND owner, HWND mainWindow, PROPERTYPAGE firstPage);

// The number of properties windows whose threads still run.
LONG OpenPropertiesWindows();
// Asks every open properties window to close and waits for their threads,
// dispatching this thread's messages meanwhile, at most `timeoutMs`. TRUE when
// all have ended.
BOOL ClosePropertiesWindows(DWORD timeoutMs);

// What tests watch: called on the window's thread.
struct PROPERTIES_SEAMS {
  void (*frameReady)(HWND frame);     // after the frame's start
  void (*exitShown)(HWND frame);      // after the status line shows the end
  void (*pageEnded)(HWND frame, HWND page);  // after a page that ended itself is gone
  PAGECONDITIONS (*conditions)(DWORD pid, const PAGECONDITIONS& found);
  // After each refresh tick of a page that reads the process: what the tick
  // found (the page's own code: 0 the list was busy, 1 gone, 2 read).
  void (*pageTicked)(HWND page, int found);
  // The pages' message boxes; null for the system's.
  int (*messageBox)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
};
// Null restores the real behaviour.
void SetPropertiesSeams(const PROPERTIES_SEAMS* seams);

}  // namespace larkon
