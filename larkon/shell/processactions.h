// The process commands: terminate, pause and resume, priority, page out,
// restart, open the image's folder; resume all and the system commands. Each
// acts on the process the user chose (its ID and creation time, taken when the
// command was chosen) and checks, right before it acts, that the ID still names
// that process; a mismatch gives the command's failure text.
#pragma once

#include <windows.h>

#include "larkon/shell/actionrules.h"

class TL_PROCESSLIST;

namespace larkon {

// The listed process with that ID as a command takes it; {kNoProcess, 0} when
// the list has none.
PROCESSREF ProcessRefOf(TL_PROCESSLIST* list, DWORD pid);
// Whether the ID still names the process of that creation time (asked of the
// system, not of the list, which may be a pass behind).
BOOL IsSameProcess(const PROCESSREF& ref);

// Each returns TRUE when it did what it was asked.
BOOL TerminateProcessCommand(HWND owner, const PROCESSREF& ref);
// Pauses a running process (with the suspend confirmation) or resumes a paused one.
BOOL PauseOrResumeCommand(HWND owner, const PROCESSREF& ref);
BOOL PriorityCommand(HWND owner, const PROCESSREF& ref, UINT command);
BOOL PageOutCommand(HWND owner, const PROCESSREF& ref);
// Reads the whole command line fresh, refuses an empty, cut or own one before
// anything ends, terminates (with its confirmation), waits for the end and
// starts the line again with the image as the program.
BOOL RestartCommand(HWND owner, const PROCESSREF& ref);
BOOL OpenFolderCommand(const PROCESSREF& ref);
BOOL ResumeAllCommand(HWND owner);
// Log off, reboot, power off after the question; a failure is said.
BOOL SystemCommand(HWND owner, UINT command);
// The shell's properties sheet of a file, on a thread of its own; FALSE when
// that thread could not start.
BOOL ShowShellProperties(const wchar_t* path);

// How long the restart waits for the old process to end.
constexpr DWORD kRestartEndWaitMs = 5000;

}  // namespace larkon
