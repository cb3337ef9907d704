// The system's debug-help library (symbol handler, stack walker, name
// undecoration), bound at run time, and the one lock that every user of it in
// the process takes.
//
// The library is single-threaded and its options (SymSetOptions) hold for the
// whole process, yet the thread list's symbol loader, the stack walker, the
// address resolver and the memory viewer all use it, each on threads of its
// own. So every use holds the lock from SymSetOptions to SymCleanup. The lock
// lives here, in the one runtime DLL that the libraries and the programs share:
// a lock in a static library would give every module a copy of its own.
//
// It is bound with LoadLibraryW/GetProcAddress rather than delay-loaded: a
// missing delay-loaded library raises an exception that C++ cannot catch,
// whereas here a missing library or entry point simply reads as null.
#pragma once

#include <windows.h>

#include <dbghelp.h>

#include <cstddef>

#include "quarl/quarlapi.h"

namespace quarl {

using PFN_SymGetOptions = DWORD(WINAPI*)();
using PFN_SymSetOptions = DWORD(WINAPI*)(DWORD options);
using PFN_SymInitialize = BOOL(WINAPI*)(HANDLE process, PCSTR searchPath, BOOL invade);
using PFN_SymInitializeW = BOOL(WINAPI*)(HANDLE process, PCWSTR searchPath, BOOL invade);
using PFN_SymCleanup = BOOL(WINAPI*)(HANDLE process);
using PFN_SymGetSymFromAddr64 = BOOL(WINAPI*)(HANDLE process, DWORD64 address, PDWORD64 displacement,
                                              PIMAGEHLP_SYMBOL64 symbol);
using PFN_SymGetModuleInfoW64 = BOOL(WINAPI*)(HANDLE process, DWORD64 address, PIMAGEHLP_MODULEW64 module);
using PFN_SymGetLineFromAddr64 = BOOL(WINAPI*)(HANDLE process, DWORD64 address, PDWORD displacement,
                                               PIMAGEHLP_LINE64 line);
using PFN_SymGetLineFromAddrW64 = BOOL(WINAPI*)(HANDLE process, DWORD64 address, PDWORD displacement,
                                                PIMAGEHLP_LINEW64 line);
using PFN_StackWalk64 = BOOL(WINAPI*)(DWORD machine, HANDLE process, HANDLE thread, LPSTACKFRAME64 frame,
                                      PVOID context, PREAD_PROCESS_MEMORY_ROUTINE64 readMemory,
                                      PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTable,
                                      PGET_MODULE_BASE_ROUTINE64 moduleBase,
                                      PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);
using PFN_SymFunctionTableAccess64 = PVOID(WINAPI*)(HANDLE process, DWORD64 addressBase);
using PFN_SymGetModuleBase64 = DWORD64(WINAPI*)(HANDLE process, DWORD64 address);
using PFN_UnDecorateSymbolName = DWORD(WINAPI*)(PCSTR decorated, PSTR undecorated, DWORD length, DWORD flags);
#ifndef _WIN64
// The calls of older libraries, with 32-bit addresses and narrow records.
using PFN_SymGetModuleInfo = BOOL(WINAPI*)(HANDLE process, DWORD address, PIMAGEHLP_MODULE module);
using PFN_SymGetSymFromAddr = BOOL(WINAPI*)(HANDLE process, DWORD address, PDWORD displacement,
                                            PIMAGEHLP_SYMBOL symbol);
using PFN_SymGetLineFromAddr = BOOL(WINAPI*)(HANDLE process, DWORD address, PDWORD displacement,
                                             PIMAGEHLP_LINE line);
#endif

// The entry points; each is null when the library or that entry point is
// missing. A table of the same shape with functions of a test's own can stand
// in for it where a caller offers that.
struct DBGHELP_ENTRIES {
  PFN_SymGetOptions SymGetOptions;
  PFN_SymSetOptions SymSetOptions;
  PFN_SymInitialize SymInitialize;
  PFN_SymInitializeW SymInitializeW;
  PFN_SymCleanup SymCleanup;
  PFN_SymGetSymFromAddr64 SymGetSymFromAddr64;
  PFN_SymGetModuleInfoW64 SymGetModuleInfoW64;
  PFN_SymGetLineFromAddr64 SymGetLineFromAddr64;
  PFN_SymGetLineFromAddrW64 SymGetLineFromAddrW64;
  PFN_StackWalk64 StackWalk64;
  PFN_SymFunctionTableAccess64 SymFunctionTableAccess64;
  PFN_SymGetModuleBase64 SymGetModuleBase64;
  PFN_UnDecorateSymbolName UnDecorateSymbolName;
#ifndef _WIN64
  // What a library without the wide and 64-bit calls offers instead. Only the
  // 32-bit build has them: every 64-bit library has the newer calls.
  PFN_SymGetModuleInfo SymGetModuleInfo;
  PFN_SymGetSymFromAddr SymGetSymFromAddr;
  PFN_SymGetLineFromAddr SymGetLineFromAddr;
#endif
};

// Loads dbghelp.dll from the system folder on the first call (never call it
// under the loader lock) and keeps it loaded for the life of the process.
QUARL_API const DBGHELP_ENTRIES& GetDbgHelp();

// The process-wide debug-help lock. It may be taken again by the thread that
// holds it.
QUARL_API void EnterDbgHelpLock();
QUARL_API void LeaveDbgHelpLock();
// Takes the lock only when it is free (or already this thread's); true then.
QUARL_API BOOL TryEnterDbgHelpLock();

// Holds the debug-help lock for its scope.
class DbgHelpLock {
 public:
  DbgHelpLock() { EnterDbgHelpLock(); }
  ~DbgHelpLock() { LeaveDbgHelpLock(); }
  DbgHelpLock(const DbgHelpLock&) = delete;
  DbgHelpLock& operator=(const DbgHelpLock&) = delete;
};

// The size to give SymGetModuleInfoW64's record: the record without its last two
// fields (machine type and a reserved word), which every library version that
// has the wide call accepts, whereas the full record is refused by versions that
// predate those fields.
constexpr DWORD kModuleInfoW64Size =
    DWORD((offsetof(IMAGEHLP_MODULEW64, MachineType) + alignof(IMAGEHLP_MODULEW64) - 1) /
          alignof(IMAGEHLP_MODULEW64) * alignof(IMAGEHLP_MODULEW64));

}  // namespace quarl
