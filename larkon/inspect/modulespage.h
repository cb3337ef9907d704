// The Modules page of the properties window: the modules loaded in the process,
// in load order, with the version texts of their files, filled once in the
// background when the window opens; details of the selected module below.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

namespace larkon {

// At most this many modules are listed (the first ones in load order).
constexpr DWORD kMaxListedModules = 256;

INT_PTR CALLBACK ModulesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// What tests watch and replace.
struct MODULESPAGE_SEAMS {
  // The system's module snapshot (CreateToolhelp32Snapshot).
  HANDLE (*createSnapshot)(DWORD flags, DWORD pid);
  // The records listed for a process instead of the snapshot's: how many were
  // written (at most max); -1 for the snapshot's.
  int (*moduleSource)(DWORD pid, MODULEENTRY32W* out, DWORD max);
  // The filler's wait before it starts, in place of half a second.
  DWORD fillDelayMs;
  // On the filler's thread: the rows were inserted; a row's record was read
  // (before it is set into the row); the filler ends.
  void (*rowsInserted)(HWND list);
  void (*rowRead)(int row);
  void (*fillEnded)();
  // The shell's properties sheet of a file; null for the shell's.
  BOOL (*showProperties)(const wchar_t* path);
};
// Null restores the real behaviour.
void SetModulesPageSeams(const MODULESPAGE_SEAMS* seams);

// The module records of a process as the system lists them: both widths, with
// a few tries while the process is loading a module. The number written.
DWORD ReadModuleEntries(DWORD pid, MODULEENTRY32W* out, DWORD max);

// Fillers still running, and version records read and not yet released.
LONG RunningModuleFillers();
LONG LiveModuleInfos();

}  // namespace larkon
