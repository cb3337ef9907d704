// Handing the 32-bit program over to its 64-bit twin. Kernel32 only: the 32-bit
// program decides this before it loads anything else, so a copy that hands over
// stays small.
#pragma once

#include <windows.h>

namespace larkon {

// The 64-bit twin's file name, beside the 32-bit program.
constexpr wchar_t kTwinFileName[] = L"larkon64.exe";

// True for a 32-bit process on a 64-bit system.
BOOL IsRunningUnderWow64();

using PFN_ExitCodeOf = BOOL (*)(HANDLE process, DWORD* code);

// Starts "larkon64.exe <arguments>" (found by the system's search order, which
// begins with this program's folder), waits for it and returns TRUE with its exit
// code (a failure's code, never 0, when exitCodeOf cannot read it). FALSE when
// the twin could not be started: the caller runs on itself.
BOOL StartTwinAndWait(const wchar_t* arguments, DWORD* exitCode, PFN_ExitCodeOf exitCodeOf);

}  // namespace larkon
