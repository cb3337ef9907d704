// Start-up of the main program: the 64-bit twin relaunch, the build-information
// command, and the ordered start-up sequence before the main window exists.
#pragma once

#include <windows.h>

#include "larkon/shell/twin.h"

namespace larkon {

constexpr int kBuildNumber = 8548;
constexpr UINT kExitMissingComponent = 1157;

// Starts "larkon64.exe <arguments>" (found by the system's search order, which
// begins with this program's folder), waits for it and returns TRUE with its exit
// code (a failure's code, never 0, when that cannot be read). FALSE when the twin
// could not be started: the caller runs on itself.
BOOL RunWow64Twin(const wchar_t* arguments, DWORD* exitCode);
// The entry point's first step: a 32-bit copy on a 64-bit system runs its twin
// with its own arguments (what follows the program's name on its command line)
// and then ends with the twin's exit code. FALSE when this copy runs itself.
BOOL HandOverToTwin(const wchar_t* arguments, DWORD* exitCode);

// Whether the whole command line matches the shell wildcard "*/BUILDINFO*".
BOOL IsBuildInfoCommandLine(const wchar_t* commandLine);
// The text of the build-information box.
void FormatBuildInfo(wchar_t* buf, size_t cch, const wchar_t* sourceFile, int line, const wchar_t* function,
                     int build, const wchar_t* date, const wchar_t* time);

// The compatibility core: identity, mutexes, registry footprint and version
// string of the program, on the core object the compatibility runtime provides.
void InitCompatibilityCore(HINSTANCE module, const wchar_t* commandLine, int showCommand);

// The stored language, or the user's first-run choice when none is stored; then
// the language module, told the same language for the next start.
void LoadLanguageComponents();

// Stores the library's performance source.
void TakePerformanceSource();

// The start-up sequence; TRUE when the program goes on to its main window. (It
// ends the process itself after an accepted elevated start or when a component
// is missing; with a test environment that returns from exitProcess, it then
// returns FALSE.)
BOOL InitApplication();

// The 32-bit names of the libraries bound eagerly at start-up, in the 64-bit
// build their 64-bit names.
extern const wchar_t* const kEagerLibraries[4];

}  // namespace larkon
