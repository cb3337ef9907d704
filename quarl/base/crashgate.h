// The one way out of a process that has failed: the first report (an unhandled
// exception, a fatal error) runs its work once and then ends the process with
// its exit code; every later report only waits for that end.
//
// A report may come from a thread with no stack left (a stack overflow) or from
// code in the middle of corrupt state. So the work can run on a fresh thread
// with a stack of its own, and the process ends with TerminateProcess: ExitProcess
// would run every library's detach code, with locks held by the threads it
// stops, and could hang before the exit code is set.
//
// Each module that links the basics has its own gate; a program installs one
// runtime's exception filter.
#pragma once

#include <windows.h>

namespace quarl::base {

using PFN_CrashWork = void (*)(void* context);

// The first report of the process runs work(context), on a fresh thread that the
// caller waits for when freshThread is set (on the calling thread otherwise, or
// when no thread can be made), and then ends the process with exitCode.
// A report from the thread that made the first one, or from the thread running
// its work (a second fault inside it), ends the process at once with the first
// report's code. A report from any other thread waits until the process ends.
// Returns only when a test has set a process-end hook.
void RunOnceThenEnd(UINT exitCode, bool freshThread, PFN_CrashWork work, void* context);

// Test hooks of this module's gate. With an end hook set, the gate calls it
// with the exit code instead of ending the process, returns, and is open again
// for the next report. The waiting hook is called when a report from another
// thread starts to wait. Both return the hook in use before; null removes it.
using PFN_ProcessEnd = void (*)(UINT exitCode);
PFN_ProcessEnd SetProcessEndHook(PFN_ProcessEnd fn);
using PFN_CrashWaiting = void (*)();
PFN_CrashWaiting SetCrashWaitingHook(PFN_CrashWaiting fn);

}  // namespace quarl::base
