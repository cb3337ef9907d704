// Taking Task Manager's place for every user, the hot-key launcher's logon
// entry for this user, and the start of the companion programs beside the
// program.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// The system starts the program named by this value instead of Task Manager.
inline constexpr wchar_t kReplacementKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
inline constexpr wchar_t kReplacementValue[] = L"Debugger";
inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kLauncherValue[] = L"Larkspan Launcher";
inline constexpr wchar_t kLauncherFile[] = L"larkstart.exe";
inline constexpr wchar_t kLoadGaugeFile[] = L"loadgauge.exe";
inline constexpr wchar_t kHeapGaugeFile[] = L"heapgauge.exe";

// The longest module path used (characters); a longer one is treated as not
// known, never cut: a cut path names another file.
inline constexpr DWORD kModulePathChars = 512;
// The module path, in quotation marks when it has a space, and its terminator.
inline constexpr size_t kQuotedPathCapacity = kModulePathChars + 2 + 1;

// The program's module path, quoted when it contains a space; FALSE (and an
// empty text) when the path is unknown, longer than kModulePathChars or does
// not fit.
BOOL QuotedModulePath(wchar_t* quoted, size_t capacity);
// The file of that name in the program's own folder; FALSE when the path is
// unknown or does not fit.
BOOL ProgramFolderFile(const wchar_t* file, wchar_t* path, size_t capacity);

// Whether the replacement value names this program (needs write access to its
// key, so a user without administrative rights always sees FALSE).
BOOL IsTaskManagerReplaced();
// Whether the replacement key can be opened (or created) for reading; and for
// reading and writing.
BOOL CanReadReplacementKey();
BOOL CanWriteReplacementKey();
// Writes or removes the replacement value. FALSE when the key could not be
// opened, the value not written or not removed (a missing value counts as
// removed), or the program's path is unknown. On Windows 2000 a quoted path
// longer than that system accepts is refused with a warning and TRUE.
BOOL SetTaskManagerReplacement(BOOL enable);

// Enable: starts the launcher beside the program in resident mode and stores
// its quoted path in the user's Run key. Disable: removes the Run value (a
// missing one counts as removed); a running launcher stays. FALSE when the
// launcher could not be started (the Run value is then untouched), the key
// not opened or the value not written or removed.
BOOL RegisterLauncher(BOOL enable);

// Starts a companion program from the program's own folder; a missing or
// failing one is silent.
void StartCompanion(const wchar_t* file);

}  // namespace larkon
