// The hot-key launcher of the main program. Direct mode starts the main program
// once and waits for it; resident mode (command line with "spawn", as the logon
// entry starts it) stays for the session and starts the main program on
// Ctrl + Alt + F11 while the user's option is on and the main program is not
// running already.
#pragma once

#include <windows.h>

namespace larkstart {

inline constexpr wchar_t kLauncherMutex[] = L"Quenby Larkspan Launcher Running";
inline constexpr wchar_t kResidentMutex[] = L"Quenby Larkspan Launcher [Spawn]";
// The main program's compatibility core holds "<full application name> Running".
inline constexpr wchar_t kMainProgramMutex[] = L"Quenby Larkspan 5 Running";
inline constexpr wchar_t kMainProgramFile[] = L"Larkon.exe";
inline constexpr wchar_t kOptionKey[] = L"Software\\Quenby Software\\larkon";
inline constexpr wchar_t kOptionValue[] = L"LaunchOnCAF";
inline constexpr int kHotKeyId = 1;
// Exit code of a second resident launcher.
inline constexpr int kExitAlreadyRunning = 183;
// The key poll of the fallback (milliseconds).
inline constexpr DWORD kPollInterval = 25;

// Resident mode: the arguments (never the program's own path) match "*spawn*",
// in any case.
BOOL IsResidentCommandLine(const wchar_t* arguments);
// The option under the given user key: exactly four bytes of REG_DWORD, nonzero
// means on; a missing key or value, or any other form, means off.
BOOL ReadLaunchOption(HKEY currentUser);
// What the opening of a named mutex says: only a missing name means that its
// owner does not run (a mutex of an elevated copy is there but denied).
BOOL OpenResultMeansRunning(HANDLE opened, DWORD error);
// What the creation of the resident mutex says: it existed, or it could not be
// made (an elevated launcher's mutex is denied to this one).
BOOL CreateResultMeansRunning(HANDLE created, DWORD error);

BOOL MainProgramRunning();
// Starts the main program from the launcher's folder and waits for its end;
// FALSE when it could not be started.
BOOL StartMainProgramAndWait();

// The whole program; the arguments without the program's path. Returns the
// exit code.
int LauncherMain(const wchar_t* arguments);

}  // namespace larkstart
