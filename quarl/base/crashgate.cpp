#include "quarl/base/crashgate.h"

namespace quarl::base {
namespace {

volatile LONG g_owner;   // the thread of the first report; 0 while there is none
volatile LONG g_worker;  // the thread running its work; 0 when it runs on the owner
volatile LONG g_exitCode;
PFN_ProcessEnd g_endHook;
PFN_CrashWaiting g_waitingHook;

struct Job {
  PFN_CrashWork work;
  void* context;
};

DWORD WINAPI Worker(LPVOID p) {
  auto job = static_cast<Job*>(p);
  job->work(job->context);
  return 0;
}

// Returns only under a test's hook.
void End(UINT exitCode) {
  if (g_endHook) {
    g_endHook(exitCode);
    return;
  }
  TerminateProcess(GetCurrentProcess(), exitCode);
  for (;;) Sleep(INFINITE);
}

}  // namespace

void RunOnceThenEnd(UINT exitCode, bool freshThread, PFN_CrashWork work, void* context) {
  const LONG self = LONG(GetCurrentThreadId());
  const LONG first = InterlockedCompareExchange(&g_owner, self, 0);
  if (first != 0) {
    if (first == self || g_worker == self) {
      End(UINT(g_exitCode));
      return;
    }
    if (g_waitingHook) g_waitingHook();
    for (;;) Sleep(INFINITE);
  }
  InterlockedExchange(&g_exitCode, LONG(exitCode));

  Job job{work, context};
  HANDLE thread = nullptr;
  if (freshThread) {
    // Started suspended so that its ID is known before it can fault: a fault in
    // the work must end the process, not wait for it.
    DWORD id = 0;
    thread = CreateThread(nullptr, 0, Worker, &job, CREATE_SUSPENDED, &id);
    if (thread) {
      InterlockedExchange(&g_worker, LONG(id));
      ResumeThread(thread);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  if (!thread) work(context);
  End(exitCode);
  InterlockedExchange(&g_worker, 0);
  InterlockedExchange(&g_owner, 0);
}

PFN_ProcessEnd SetProcessEndHook(PFN_ProcessEnd fn) {
  PFN_ProcessEnd old = g_endHook;
  g_endHook = fn;
  return old;
}

PFN_CrashWaiting SetCrashWaitingHook(PFN_CrashWaiting fn) {
  PFN_CrashWaiting old = g_waitingHook;
  g_waitingHook = fn;
  return old;
}

}  // namespace quarl::base
