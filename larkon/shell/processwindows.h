// The windows of a process as Bring to Front and Close Window see them: its
// visible top-level windows with a title, in Z order from the top.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "larkon/shell/actionrules.h"

namespace larkon {

struct PROCESSWINDOW {
  HWND window;
  std::wstring title;
};

// The process's visible, titled top-level windows, topmost first. A window of
// this program on another thread is asked for its title with a time-out of
// 100 ms (no answer counts as no title); other windows need no answer.
std::vector<PROCESSWINDOW> CollectProcessWindows(DWORD pid);

// Whether the window still exists and still belongs to that process.
BOOL IsWindowOfProcess(HWND window, DWORD pid);
// Restores a minimised window, shows it and puts it on top. A window of another
// thread is only asked to (its thread may be paused): nothing here waits for it.
void ShowProcessWindow(HWND window);

// Bring to Front (224, 1073) and Close Window (225) for the process: its one
// window acts at once; several give a menu of their titles (at the point given,
// else at the cursor); none gives the menu's one disabled line. A window is
// acted on only while it still belongs to the process, and the process is still
// the one chosen.
void BringProcessToFront(HWND owner, const PROCESSREF& ref, const POINT* at);
void CloseProcessWindow(HWND owner, const PROCESSREF& ref, const POINT* at);

}  // namespace larkon
