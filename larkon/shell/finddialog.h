// The Find Handle or Module dialog (Ctrl+Shift+F, the Process menu): searches
// every process's handle names and module paths for a text on a thread of its
// own, with progress and Cancel; a double click on a finding selects its
// process in the main window and opens its Handles or Modules page.
#pragma once

#include <windows.h>

namespace larkon {

struct _MAINWINDOW;

// Sent by the dialog to the main window: select the process of the finding
// (lParam: a FINDPICK, the sender's until it returns). The result is TRUE when
// the process is listed and now selected.
constexpr UINT WM_FIND_PICK = WM_APP + 47;
struct FINDPICK {
  DWORD pid;
  ULONGLONG created;
  BOOL module;  // open the Modules page (else the Handles page)
};

INT_PTR CALLBACK FindDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// The command: the dialog on a thread of its own (the main window goes on
// refreshing); one at a time, a second command brings the open one forward.
void ShowFindDialog(HWND mainWindow);
// The open dialog, null for none.
HWND FindDialogWindow();

// The main window's side of a pick: the process selected (the filter cleared
// when it hides the process) and its page opened.
BOOL PickFoundProcess(_MAINWINDOW* state, const FINDPICK& pick);

// The Process menu's item for the dialog, after a separator.
void AppendFindObjectItem(HMENU processMenu);

// What tests watch.
struct FINDDIALOG_SEAMS {
  void (*searchEnded)(HWND dlg, BOOL cancelled);
  // On the dialog's thread, at the end of its initialisation.
  void (*opened)(HWND dlg);
};
void SetFindDialogSeams(const FINDDIALOG_SEAMS* seams);

}  // namespace larkon
