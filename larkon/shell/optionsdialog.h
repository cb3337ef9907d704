// The options dialog: a tree of option pages (the Task Manager replacement,
// the tray icon, the process list), each applying its own values on OK.
#pragma once

#include <windows.h>

class UIL_LANGMODULE;
struct BRVT_EXECORE;

namespace larkon {

// What the dialog hands to every page.
struct OPTIONSPARAM {
  BRVT_EXECORE* core;
  UIL_LANGMODULE* lang;
};

INT_PTR CALLBACK OptionsDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK TrayOptionsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK ListOptionsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Command 212: the dialog, modal over the owner; nothing without the
// executable core.
void ShowOptionsDialog(HWND owner);

}  // namespace larkon
