// The handle views of the program: the handle list window (opened from the
// process actions), the Handles and Files pages of the properties window, and
// what they share: the row update of their lists, closing a handle after the
// user agreed, and the handle properties dialog.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "kinetra/handlelist.h"
#include "larkon/inspect/handlerules.h"

namespace larkon {

// The record of one handle list window. The opener allocates and constructs it
// and frees it once the window has ended.
struct _HANDLELISTWINDOW {
  kinetra::_HANDLELIST handles;
  HWND owner;
  DWORD pid;
  HWND dialog;
  // The process opened once when the window starts: once it has ended, a
  // query lists nothing and nothing is closed.
  HANDLE process;
  HIMAGELIST images;
  HICON typeIcons[kHandleTypeImages];  // the 32x32 pictures of the details
};

// Opens the handle list window of that process and returns once it is closed;
// meanwhile this thread's messages are dispatched.
BOOL OpenHandleListWindow(DWORD pid, HWND owner);
INT_PTR CALLBACK HandleListWindowProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

INT_PTR CALLBACK HandlesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK FilesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Brings the list's rows to what the view wants, redrawing switched off: rows
// found by their value (item data) get their picture and texts set where they
// changed, missing ones are inserted at the top, the others removed. The new
// image of a row comes from `imageOf` when given (else the row's own). Then
// sorts by the first column when two neighbours are out of order. True when
// rows were inserted or removed.
BOOL SyncHandleRows(HWND list, const std::vector<HANDLEROW>& rows, int columns,
                    int (*imageOf)(const HANDLEROW& row) = nullptr);
// Asks whether to close a handle (a file's, with its path, or any other with
// null): IDYES or IDNO.
INT_PTR AskToClose(HWND owner, const wchar_t* path);
// The value of the selected row; FALSE when none is selected.
BOOL SelectedHandle(HWND list, HANDLE* value);

// Closes the handle the copy describes (read before the user was asked); on
// failure tells the user with the program's warning. TRUE when closed.
BOOL CloseHandleAsked(HWND owner, const kinetra::_HANDLEOBJECT& copy);

// The handle properties dialog over the owner, for a copy of the object.
void ShowHandleProperties(HWND owner, const kinetra::_HANDLEOBJECT& copy);

// What tests replace: the message box of the views (null: the system's) and
// the shell's properties sheet of a file.
struct HANDLEVIEW_SEAMS {
  int (*messageBox)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
  BOOL (*fileProperties)(const wchar_t* path);
  // After each refresh of a view (page or window), with its row count.
  void (*refreshed)(HWND view, int rows);
  // A page's refresh that was held because a close confirmation is open.
  void (*held)(HWND view);
};
void SetHandleViewSeams(const HANDLEVIEW_SEAMS* seams);
const HANDLEVIEW_SEAMS& HandleViewSeams();

}  // namespace larkon
