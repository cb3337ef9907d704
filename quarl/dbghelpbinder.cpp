#include "quarl/dbghelpbinder.h"

#include "quarl/base/once.h"
#include "quarl/base/procaddr.h"

namespace quarl {
namespace {

DBGHELP_ENTRIES g_entries;
volatile LONG g_bindOnce;

// Made on first use rather than at attach, and never deleted: a thread that
// still holds it while the process ends must not find it gone.
CRITICAL_SECTION g_lock;
volatile LONG g_lockOnce;

CRITICAL_SECTION* Lock() {
  RunOnce(&g_lockOnce, [] { InitializeCriticalSection(&g_lock); });
  return &g_lock;
}

// The system folder's copy only: a dbghelp.dll beside the program or in the
// working folder is not taken.
HMODULE LoadSystemDbgHelp() {
  wchar_t path[MAX_PATH];
  const wchar_t name[] = L"\\dbghelp.dll";
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + sizeof name / sizeof name[0] > MAX_PATH) return nullptr;
  for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) path[n + i] = name[i];
  return LoadLibraryW(path);
}

}  // namespace

const DBGHELP_ENTRIES& GetDbgHelp() {
  RunOnce(&g_bindOnce, [] {
    HMODULE m = LoadSystemDbgHelp();
    DBGHELP_ENTRIES& e = g_entries;
    e.SymGetOptions = BindProc<PFN_SymGetOptions>(m, "SymGetOptions");
    e.SymSetOptions = BindProc<PFN_SymSetOptions>(m, "SymSetOptions");
    e.SymInitialize = BindProc<PFN_SymInitialize>(m, "SymInitialize");
    e.SymInitializeW = BindProc<PFN_SymInitializeW>(m, "SymInitializeW");
    e.SymCleanup = BindProc<PFN_SymCleanup>(m, "SymCleanup");
    e.SymGetSymFromAddr64 = BindProc<PFN_SymGetSymFromAddr64>(m, "SymGetSymFromAddr64");
    e.SymGetModuleInfoW64 = BindProc<PFN_SymGetModuleInfoW64>(m, "SymGetModuleInfoW64");
    e.SymGetLineFromAddr64 = BindProc<PFN_SymGetLineFromAddr64>(m, "SymGetLineFromAddr64");
    e.SymGetLineFromAddrW64 = BindProc<PFN_SymGetLineFromAddrW64>(m, "SymGetLineFromAddrW64");
    e.StackWalk64 = BindProc<PFN_StackWalk64>(m, "StackWalk64");
    e.SymFunctionTableAccess64 = BindProc<PFN_SymFunctionTableAccess64>(m, "SymFunctionTableAccess64");
    e.SymGetModuleBase64 = BindProc<PFN_SymGetModuleBase64>(m, "SymGetModuleBase64");
    e.UnDecorateSymbolName = BindProc<PFN_UnDecorateSymbolName>(m, "UnDecorateSymbolName");
#ifndef _WIN64
    e.SymGetModuleInfo = BindProc<PFN_SymGetModuleInfo>(m, "SymGetModuleInfo");
    e.SymGetSymFromAddr = BindProc<PFN_SymGetSymFromAddr>(m, "SymGetSymFromAddr");
    e.SymGetLineFromAddr = BindProc<PFN_SymGetLineFromAddr>(m, "SymGetLineFromAddr");
#endif
  });
  return g_entries;
}

void EnterDbgHelpLock() { EnterCriticalSection(Lock()); }

void LeaveDbgHelpLock() { LeaveCriticalSection(Lock()); }

BOOL TryEnterDbgHelpLock() { return TryEnterCriticalSection(Lock()); }

}  // namespace quarl
