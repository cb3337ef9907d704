// The process context menu, its priority submenu and the Process menu of the
// menu bar built from it, each from the facts of one process.
#pragma once

#include <windows.h>

class TL_PROCESSLIST;

namespace larkon {

// What the menus of a process show.
struct PROCESSMENUFACTS {
  BOOL listed;  // the process list has it
  BOOL self;    // this program
  BOOL paused;
  DWORD priorityClass;  // 0 when unknown (no class checked)
  int windows;          // visible titled top-level windows
  BOOL emptyCommandLine;
};
// The facts of the process with that ID now: the list's values, its suspension
// record and its windows. `windows` >= 0 is taken as the window count instead
// of walking every top-level window again.
PROCESSMENUFACTS GatherProcessMenuFacts(TL_PROCESSLIST* list, DWORD pid, int windows = -1);

// The context menu: for a listed process its commands (pause or resume, page
// out, priority, close window, bring to front, folder, terminate, restart,
// properties as the default item), each disabled where it cannot act; for any
// other, one disabled "Properties". Commands the program does not carry out yet
// are disabled too. The caller destroys the menu.
HMENU BuildProcessMenu(const PROCESSMENUFACTS& facts);
// The priority submenu of a listed process (null otherwise): the six classes
// with the current one checked, then "Paused".
HMENU BuildPriorityMenu(const PROCESSMENUFACTS& facts);

// Puts a new Process menu (the context menu, titled "Process") at position 2 of
// the menu bar and destroys the one it replaces, which is fetched at that moment
// (never a handle kept from before). Position 3 onwards keep their popups.
// When position 2 still holds the menu this built last, from the same facts,
// nothing is done (a refresh of an unchanged process builds nothing) and the
// result is FALSE.
BOOL ReplaceProcessMenu(HMENU bar, const PROCESSMENUFACTS& facts);
// The menu bar of the last Process menu is going: the next call builds anew.
void ForgetProcessMenu();

}  // namespace larkon
