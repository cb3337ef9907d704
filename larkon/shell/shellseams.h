// Seams of the main program, for its tests: tables of the system calls that the
// start-up sequence and the main window's threads make. Each table is replaced
// as a whole (null restores the real one) before the code under test runs, never
// while it runs.
#pragma once

#include <windows.h>
#include <commdlg.h>

namespace larkon {

// What the start-up sequence does to the system.
struct STARTUP_ENV {
  // Called with the status text of each step that has one, as it begins.
  void (*step)(const wchar_t* text);
  BOOL (*enablePrivilege)(const wchar_t* privilege);
  BOOL (*isElevated)();
  HINSTANCE (*shellExecute)(const wchar_t* verb, const wchar_t* file);
  HMODULE (*loadLibrary)(const wchar_t* name);
  int (*messageBox)(const wchar_t* text, const wchar_t* caption, UINT flags);
  // Shows the shutdown-privilege warning; returns the "do not show again" state.
  BOOL (*shutdownWarning)(const wchar_t* text);
  void (*exitProcess)(UINT code);
  // The first-run language choice, asked when no language is stored.
  BOOL (*selectLanguage)(HWND owner);
  // The exit code of the ended twin.
  BOOL (*exitCodeOf)(HANDLE process, DWORD* code);
  // The launcher's registration (starts it and writes or removes its Run value).
  BOOL (*registerLauncher)(BOOL enable);
};
const STARTUP_ENV& RealStartupEnv();
void SetStartupEnv(const STARTUP_ENV* env);

// What the main window's thread, its set-up and its refresh worker ask of the
// system.
struct MAINWINDOW_ENV {
  HWND (*createDialog)(HINSTANCE module, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
  // A manual-reset event, not signalled.
  HANDLE (*createEvent)();
  HANDLE (*createThread)(LPTHREAD_START_ROUTINE proc, LPVOID param);
  // Called on the window's thread after each refresh of its views.
  void (*refreshed)();
  // The keyboard as the hot-key timer reads it (GetAsyncKeyState).
  SHORT (*asyncKeyState)(int key);
  // Windows Vista or later.
  BOOL (*isVistaOrLater)();
};
const MAINWINDOW_ENV& RealMainWindowEnv();
void SetMainWindowEnv(const MAINWINDOW_ENV* env);
// The table in force.
const MAINWINDOW_ENV& MainWindowEnv();

// The modal parts of the program's windows: popup menus, warnings, message
// boxes and the program's own modal dialogs.
struct SHELLUI_ENV {
  // Tracks a popup menu at a screen point, owned by the window; the chosen
  // command, 0 for none. (Always with TPM_RETURNCMD | TPM_NONOTIFY.)
  UINT (*trackMenu)(HMENU menu, UINT flags, int x, int y, HWND owner);
  // The compatibility runtime's warning dialog (SKRN_ShowWarning).
  INT_PTR (*showWarning)(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption);
  int (*messageBox)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
  // A modal dialog of the program's resources in the language of the run.
  INT_PTR (*showDialog)(UINT id, HWND owner, DLGPROC proc, LPARAM param);
};
const SHELLUI_ENV& RealShellUiEnv();
void SetShellUiEnv(const SHELLUI_ENV* env);
const SHELLUI_ENV& ShellUiEnv();

// What the process commands do to the system beyond the process-control
// library: tests never log off, and they see what would be started or opened.
struct PROCESSACTION_ENV {
  // The creation time of the live process with that ID (UTC, 100 ns) from a
  // fresh snapshot; FALSE when no process has that ID.
  BOOL (*creationOf)(DWORD pid, ULONGLONG* created);
  // Starts a program (CreateProcessW with the program's directory and
  // environment); the handles are the caller's to close.
  BOOL (*createProcess)(const wchar_t* application, wchar_t* commandLine, PROCESS_INFORMATION* started);
  // Log off, reboot, power off (ExitWindowsEx).
  BOOL (*exitWindows)(UINT flags);
  // Opens a folder with the shell's default action, on a thread of its own that
  // frees the copy; FALSE when that thread could not start.
  BOOL (*openFolder)(const wchar_t* folder);
  // Both working-set limits of a process (PRM_SetProcessWorkingSetSize).
  BOOL (*setWorkingSet)(DWORD pid, SIZE_T minimum, SIZE_T maximum);
};
const PROCESSACTION_ENV& RealProcessActionEnv();
void SetProcessActionEnv(const PROCESSACTION_ENV* env);
const PROCESSACTION_ENV& ProcessActionEnv();

// What the status bar, the tray icon and the small performance windows ask of
// the system beyond their windows.
struct STATUSTRAY_ENV {
  // The cursor in screen coordinates (the performance windows' hide timer).
  BOOL (*cursorPos)(POINT* at);
  // Starts the program's own module elevated (ShellExecuteW with "runas"); the
  // shell's result, greater than 32 on success.
  HINSTANCE (*runElevated)(HWND owner, const wchar_t* file);
};
const STATUSTRAY_ENV& RealStatusTrayEnv();
void SetStatusTrayEnv(const STATUSTRAY_ENV* env);
const STATUSTRAY_ENV& StatusTrayEnv();

// What the Task Manager replacement, the launcher's registration and the start
// of the companion programs ask of the system: tests redirect the keys, refuse
// access, stand in for Windows 2000 and see what would be started.
struct REPLACEMENT_ENV {
  // The program's module path (GetModuleFileNameW: the length written, the
  // capacity when the path was cut).
  DWORD (*modulePath)(wchar_t* path, DWORD capacity);
  // Opens a key, creating it when missing (RegCreateKeyExW); the registry's status.
  LONG (*openKey)(HKEY root, const wchar_t* subKey, REGSAM access, HKEY* key);
  BOOL (*isWindows2000)();
  // Starts a program with default start-up information and no inherited
  // handles; the handles are the caller's to close.
  BOOL (*createProcess)(const wchar_t* application, wchar_t* commandLine, PROCESS_INFORMATION* started);
};
const REPLACEMENT_ENV& RealReplacementEnv();
void SetReplacementEnv(const REPLACEMENT_ENV* env);

// What the run dialog and the about box hand to the shell and ask of the system.
struct RUNDIALOG_ENV {
  // ShellExecuteW(owner, verb, file, parameters, no folder, SW_SHOWNORMAL); the
  // thread's last error, taken right after the call, in *error.
  HINSTANCE (*shellExecute)(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                            DWORD* error);
  // The system's open-file dialog (GetOpenFileNameW).
  BOOL (*getOpenFileName)(OPENFILENAMEW* request);
  // Opens the current user's command history for reading; the registry's status.
  LONG (*openHistory)(HKEY* key);
  // Whether a program of that name is found on the search path (SearchPathW, ".exe" assumed).
  BOOL (*foundOnPath)(const wchar_t* file);
  // Windows Vista or later.
  BOOL (*isVistaOrLater)();
};
const RUNDIALOG_ENV& RealRunDialogEnv();
void SetRunDialogEnv(const RUNDIALOG_ENV* env);
const RUNDIALOG_ENV& RunDialogEnv();

}  // namespace larkon
