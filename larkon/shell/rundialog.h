// The run dialog: starts a program or opens a document through the shell, as
// the current user or elevated, with the user's command history; plus the
// window-free rules it stands on.
#pragma once

#include <windows.h>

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

// One value of the command history as the registry gave it (name of nameChars
// characters, type, and the bytes read): the text to offer, cut and terminated
// in `out`, or FALSE for a value that is not offered (not a string, or the
// order value and other names of two or more characters). The data is read
// only within `bytes`; the history's "\1" ending is removed.
BOOL HistoryEntryText(const wchar_t* name, DWORD nameChars, DWORD type, const BYTE* data, DWORD bytes, wchar_t* out,
                      size_t cch);
// Reads the history key in enumeration order and hands each offered text to
// `add`; a value too long for the reader is skipped, not the end. The number
// of texts handed over. `mostRecent` (may be null) receives the position among
// them of the entry the history names first, -1 when none.
int ReadRunHistory(HKEY key, void (*add)(void* context, const wchar_t* text), void* context, int* mostRecent);

// Why a run failed, for the user: the system's text for the error (taken right
// after the shell's call), or when that is 0 the one the shell's result stands
// for; "Error %u" (string 2002's form) when the system has no text.
void RunFailureText(DWORD error, INT_PTR shellResult, wchar_t* out, size_t cch);

// A command the shell could not take as one file name, split into the program
// and its arguments: a quoted first part, else the shortest leading part that
// names a program found on the path, else the part up to the first space.
// FALSE when the text has nothing after its first part.
BOOL SplitRunCommand(const wchar_t* text, BOOL (*foundOnPath)(const wchar_t* file), wchar_t* file, size_t fileCch,
                     const wchar_t** parameters);

// Runs the text as the dialog's OK does (verb null or "runas"); on failure the
// reason is in `reason`. TRUE when the shell took it.
BOOL RunCommandText(HWND owner, const wchar_t* text, BOOL elevated, wchar_t* reason, size_t reasonCch);

// The open-file filter of string 307 with its zero characters, ended by two
// zeros, in the language of the run (English as fallback); its length before
// the final zeros.
size_t LoadRunFilter(wchar_t* out, size_t cch);

}  // namespace larkon
