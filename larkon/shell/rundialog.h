// The run dialog: starts a program or opens a document through the shell, as
// the current user or elevated, with the user's command history; plus the
// window-free rules it stands on.
#pragma once

#include <windows.h>

#include "larkon/shell/runrules.h"

namespace larkon {

// The dialog's record: the main window that opened it, and the dialog itself
// once it is up.
struct RUNDIALOGRECORD {
  HWND owner;
  HWND dialog;
};

INT_PTR CALLBACK RunDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Command 132: the dialog on a thread of its own; returns when it has ended,
// dispatching the calling thread's messages meanwhile.
void OpenRunDialog(HWND owner);

// Why a run failed, for the user: the system's text for the error (taken right
// after the shell's call), or when that is 0 the one the shell's result stands
// for; "Error %u" (string 2002's form) when the system has no text.
void RunFailureText(DWORD error, INT_PTR shellResult, wchar_t* out, size_t cch);

// Runs the text as the dialog's OK does (verb null or "runas"); on failure the
// reason is in `reason`. TRUE when the shell took it.
BOOL RunCommandText(HWND owner, const wchar_t* text, BOOL elevated, wchar_t* reason, size_t reasonCch);

// The open-file filter of string 307 with its zero characters, ended by two
// zeros, in the language of the run (English as fallback); its length before
// the final zeros.
size_t LoadRunFilter(wchar_t* out, size_t cch);

}  // namespace larkon
