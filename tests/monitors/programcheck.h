// What the built monitors' start tests share: the program's own option key
// prepared and removed again, and its main window found in another process.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/common/testutil.h"

namespace testutil {

// Recreates HKCU\<key> with the given DWORD values and nothing else.
void PrepareOptionKey(const wchar_t* key, std::initializer_list<std::pair<const wchar_t*, DWORD>> values);

// The top-level dialog titled `title` that has a menu (a mini window may have
// the same title, but no menu). Another process's window has no event to wait
// on: looked for until it appears or the program ends; null then.
HWND WaitForMainWindow(const Child& program, const wchar_t* title);

// Starts the program `exe` (a quoted path) with "/autostart", expects its main
// window hidden, then starts it again: the second copy must end with 183 and
// the first must have come forward while the second still waited. `first` is
// the first copy and `main` its window, for the caller's further checks.
void ExpectSecondStartGivesWay(const std::wstring& exe, const wchar_t* title, Child* first, HWND* main);

// Closes the main window and expects its program to end with 0.
void ExpectClosesWithExitCode0(Child* program, HWND main);

}  // namespace testutil
