// The entry of the main program's library: what the program file calls once it
// knows this copy runs itself.
#pragma once

#include <windows.h>

// module: the library (it holds the program's resources); commandLine: the
// arguments after the program's name; showCommand: as the program was given it.
// Returns the program's exit code.
extern "C" __declspec(dllexport) int WINAPI LarkonMain(HINSTANCE module, LPWSTR commandLine, int showCommand);
using PFN_LarkonMain = int(WINAPI*)(HINSTANCE module, LPWSTR commandLine, int showCommand);
