// The rules of the process commands that need no window and no process: the
// system commands' questions and flags, the restart's test of a command line,
// the folder of an image path and the windows a process counts as its own.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// A process as a command takes it when the user chooses the command: its ID and
// its creation time (UTC, 100 ns; 0 when unknown). The command acts on it only
// while the ID still names the process of that creation time.
struct PROCESSREF {
  DWORD pid;
  ULONGLONG created;
};

// Log off, reboot and power off: the question asked first and the flags of the
// system call (never forced).
struct SYSTEMCOMMAND {
  UINT command;
  UINT question;  // string id
  UINT flags;     // ExitWindowsEx flags
};
// Null for any other command.
const SYSTEMCOMMAND* FindSystemCommand(UINT command);

// What the restart finds in a process's command line, read into a buffer of
// `capacity` characters (terminator included).
enum class RESTARTLINE { Usable, Empty, Cut, Self };
// A line that fills the buffer may have been cut; this program itself is never
// restarted (it would end before it could start anything).
RESTARTLINE CheckRestartLine(const wchar_t* line, size_t capacity, DWORD pid, DWORD self);

// The folder of an image path (the path without its last component, no
// trailing backslash except for a drive's root); FALSE when the path has no
// folder part.
BOOL ContainingFolder(const wchar_t* path, wchar_t* buf, size_t cch);

}  // namespace larkon
