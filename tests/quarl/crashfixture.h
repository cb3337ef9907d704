// Code whose place the tests know (for the address resolver and the crash
// dialogs, in this process and in child processes of the same program), and
// helpers that find and read a child's dialogs.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/testutil.h"

// At global scope with C names: the symbol engine then reports them by these
// plain names.
extern "C" {
// All on one source line, at least 32 bytes long.
int Level2(int x);
// 6000 bytes inside one symbol: room for distances of 4096, 4097 and 5000.
void BigFunction();
// Writes to the address, 16 bytes or more into the function.
void WriteFault(volatile int* target);
// Calls itself until the stack runs out.
int Recurse(int depth);
}

namespace qtest {

extern const int kLevel2Line;
extern const int kWriteFaultLine;

template <class F>
DWORD64 AddressOf(F* function) {
  return reinterpret_cast<ULONG_PTR>(reinterpret_cast<void*>(function));
}

// A dialog box (class "#32770") that the process shows, visible, and how many
// it shows.
HWND FindDialogOf(DWORD pid, int* count = nullptr);
// Waits until the child shows a dialog; null when it ends first or none comes
// within the time. Another process's window has no event to wait on: the child's
// windows are looked at every 50 ms, and the child's end ends the wait.
HWND WaitForDialogOf(testutil::Child& child, DWORD timeoutMs = 120000);
// A control's text, read across processes.
std::wstring ControlText(HWND dialog, int id);
// The dialog's title.
std::wstring TitleOf(HWND window);
// Presses a button of the dialog (its command, as a click sends it).
void Press(HWND dialog, int id);

}  // namespace qtest
