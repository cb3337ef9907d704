#include "heapgauge/trim.h"

#include <tlhelp32.h>

#include "heapgauge/heapgaugeseams.h"

namespace heapgauge {

namespace {

BOOL RealForEachProcess(void (*each)(DWORD pid, void* context), void* context) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return FALSE;
  PROCESSENTRY32W pe = {};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) each(pe.th32ProcessID, context);
  CloseHandle(snap);
  return TRUE;
}

const TRIM_ENV kRealEnv = {RealForEachProcess, ::OpenProcess, ::SetProcessWorkingSetSize, ::CloseHandle};
const TRIM_ENV* volatile g_env = &kRealEnv;

volatile LONG g_running;
// The thread of the last pass; only the starter that holds the flag touches it.
HANDLE g_thread;

struct PASS {
  const TRIM_ENV* env;
  DWORD trimmed;
};

void TrimOne(DWORD pid, void* context) {
  PASS* pass = static_cast<PASS*>(context);
  if (pid == 0) return;
  HANDLE process = pass->env->openProcess(PROCESS_SET_QUOTA, FALSE, pid);
  if (!process) return;
  // Both limits at "as small as possible" empty the working set.
  if (pass->env->setWorkingSetSize(process, SIZE_T(-1), SIZE_T(-1))) ++pass->trimmed;
  pass->env->closeHandle(process);
}

DWORD WINAPI TrimThread(LPVOID) {
  TrimWorkingSets(*g_env);
  InterlockedExchange(&g_running, 0);
  return 0;
}

}  // namespace

const TRIM_ENV& RealTrimEnv() { return kRealEnv; }

void SetTrimEnv(const TRIM_ENV* env) { g_env = env ? env : &kRealEnv; }

DWORD TrimWorkingSets(const TRIM_ENV& env) {
  PASS pass = {&env, 0};
  env.forEachProcess(TrimOne, &pass);
  return pass.trimmed;
}

BOOL StartTrim() {
  if (InterlockedCompareExchange(&g_running, 1, 0) != 0) return FALSE;
  // The flag is ours: the previous pass has given it back, so its thread is
  // ending or gone and its handle can go.
  if (g_thread) {
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
  }
  g_thread = CreateThread(nullptr, 0, TrimThread, nullptr, 0, nullptr);
  if (!g_thread) {
    InterlockedExchange(&g_running, 0);
    return FALSE;
  }
  return TRUE;
}

BOOL IsTrimRunning() { return g_running != 0; }

BOOL WaitForTrim(DWORD timeoutMs) {
  // Called once nothing can start a pass any more (at exit, or a test that has
  // stopped its starters), so the handle is not being replaced meanwhile.
  HANDLE thread = g_thread;
  if (!thread) return TRUE;
  if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) return FALSE;
  CloseHandle(thread);
  g_thread = nullptr;
  return TRUE;
}

}  // namespace heapgauge
