// The options page for the Task Manager replacement and the hot key: a child
// dialog that applies its state on command 1 and ends on command 2.
#pragma once

#include <windows.h>

namespace larkon {

INT_PTR CALLBACK ReplacePageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Creates the page as a child of the window, in the language of the run.
HWND CreateReplacePage(HWND parent);
// Writes the page's state: the replacement (when its key can be read and the
// box differs from the stored state; a failure is shown) and the hot-key
// option with the launcher's registration (when the box differs).
void ApplyReplacePage(HWND dlg);

}  // namespace larkon
