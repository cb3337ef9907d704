// Replacements for the system calls of the process information library, for
// tests only: no header a program includes pulls this one in.
//
// One rule for every seam: a member of the one table below, null by default (the
// system's own call), read by the library at every call. So a seam set after an
// object was initialised applies to it at once, and clearing it gives the object
// the system back; nothing is bound for good at first use. Tests set members of
// the live table, and put it back as they found it (SeamsGuard below).
#pragma once

#include <windows.h>

#include <psapi.h>

#include "kinetra/kinetraapi.h"
#include "kinetra/ntapi.h"
#include "kinetra/perfsource.h"
#include "kinetra/taskdata.h"
#include "quarl/dbghelpbinder.h"

namespace kinetra {

// What one thread gives the thread list when it is opened.
struct KN_THREAD_SAMPLE {
  BOOL opened;  // the thread could be opened for queries; nothing below is valid otherwise
  int priority;
  BOOL timesOK;  // the four times below are valid
  FILETIME creation, exit, kernel, user;
  BOOL basicOK;
  KN_THREAD_BASIC_INFORMATION basic;
  ULONG_PTR startAddress;  // 0 when unknown
  BOOL blockOK;  // the thread's environment block was read: the two words below are valid
  DWORD lastError;
  DWORD lastStatus;
};

// One module of a process as a module snapshot lists it.
struct KN_MODULE_RANGE {
  ULONG_PTR base;
  ULONG_PTR size;
  wchar_t name[256];
};

struct KN_TEST_SEAMS {
  // Every system information query of the library (snapshots, system records).
  PFN_NtQuerySystemInformation querySystemInformation;

  // The millisecond clock of the records, the process list and the performance
  // source, and the UTC clock that run times are measured against.
  DWORD(WINAPI* ticks)();
  void(WINAPI* systemTimeAsFileTime)(LPFILETIME);

  // Performance source: the extended memory status, and what only an opened
  // process gives (false: it cannot be opened).
  BOOL(WINAPI* memoryStatus)(LPMEMORYSTATUSEX);
  BOOL (*processExtras)(DWORD pid, KN_PROCESS_EXTRAS* out);

  // Version resources.
  DWORD(WINAPI* versionSize)(LPCWSTR path, LPDWORD handle);
  BOOL(WINAPI* versionInfo)(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
  BOOL(WINAPI* versionQuery)(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length);

  // Static record; capacities in bytes, as the process memory readers take them.
  BOOL (*processPath)(DWORD pid, wchar_t* buf, DWORD capacity);
  BOOL (*commandLine)(DWORD pid, wchar_t* buf, DWORD capacity);
  // Capacity in characters; false when the source does not know the PID.
  BOOL (*userName)(DWORD pid, wchar_t* buf, DWORD cch);
  // Opens the image file without access rights: ERROR_SUCCESS or the error.
  DWORD (*checkImageFile)(const wchar_t* path);
  // The first large and small icon of the file; either may stay null.
  void (*extractIcons)(const wchar_t* path, HICON* large, HICON* small);

  // The shell's generic program icon (the process list's image entry 0).
  HICON (*genericProgramIcon)(BOOL large);

  // Dynamic record: false when the process cannot be opened. The sample comes in
  // holding the previous values; what the provider cannot read it leaves alone.
  // Used where the pass has no sample of its own for the process.
  BOOL (*sampleProcess)(DWORD pid, KN_TASK_SAMPLE* out);
  // The priority class as the process gives it; 0 when it cannot be opened.
  DWORD (*priorityClass)(DWORD pid);
  // The figures a record takes from the global source when it is refreshed on
  // its own (outside a process list pass).
  void (*sourceFigures)(DWORD pid, KN_TASK_SOURCE_FIGURES* out);

  // Process control: suspending and resuming one thread of a process (the
  // contract of SuspendThread and ResumeThread).
  DWORD(WINAPI* suspendThread)(HANDLE thread);
  DWORD(WINAPI* resumeThread)(HANDLE thread);
  // Process control: called by the worker that resumes one thread, before it
  // starts (phase 0) and when it is done (phase 1); a test holds it in phase 0
  // to see the caller's time-out.
  void (*resumeWorker)(DWORD tid, int phase);

  // Thread list: the IDs of a process's threads in the order of the system's
  // thread snapshot. Returns how many there are and writes at most capacity of
  // them (the list asks again with room for all); (DWORD)-1 when no snapshot
  // could be taken.
  DWORD (*processThreadIds)(DWORD pid, DWORD* tids, DWORD capacity);
  // Thread list: what one thread gives. The sample comes in cleared; false when
  // the thread cannot be opened.
  BOOL (*sampleThread)(DWORD tid, DWORD pid, KN_THREAD_SAMPLE* out);
  // Thread list, when the symbol handler cannot start: the modules of a process
  // (both bitnesses); the same count protocol as processThreadIds.
  DWORD (*processModules)(DWORD pid, KN_MODULE_RANGE* modules, DWORD capacity);
  // Thread list and stack dump: the debug-help entry points (a symbol engine of
  // the test's own). The process-wide debug-help lock is taken all the same.
  const quarl::DBGHELP_ENTRIES* symbolEngine;
  // Stack dump: one frame's memory from the process heap; null for no memory.
  void* (*allocateStackFrame)(size_t bytes);

  // Another process's memory, as the process memory readers read and measure it
  // (the contracts of ReadProcessMemory and VirtualQueryEx).
  BOOL(WINAPI* readMemory)(HANDLE process, LPCVOID address, LPVOID out, SIZE_T bytes, SIZE_T* got);
  SIZE_T(WINAPI* queryMemory)(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T bytes);

  // Where the library keeps foreign bytes it reads whole (snapshots, version
  // blocks, texts read from another process): a fuzzing harness places them
  // before a no-access page. A block taken while these are set goes back
  // through foreignFree, so set both and keep them set while such blocks live.
  void* (*foreignAlloc)(SIZE_T bytes);
  void (*foreignFree)(void* block);

  // Working-set watch: switching the system's watch on for a process and
  // reading its queue (the contracts of InitializeProcessForWsWatch and
  // GetWsChanges).
  BOOL(WINAPI* initializeWsWatch)(HANDLE process);
  BOOL(WINAPI* getWsChanges)(HANDLE process, PPSAPI_WS_WATCH_INFORMATION records, DWORD bytes);

  // Handle list: every object query (the contract of NtQueryObject), also the
  // name probe's, which runs it on a thread of its own; the device behind a drive
  // (the contract of QueryDosDeviceW); and the account of a SID (false when it
  // has none; capacities in characters).
  PFN_NtQueryObject queryObject;
  DWORD(WINAPI* queryDosDevice)(LPCWSTR drive, LPWSTR target, DWORD cch);
  BOOL (*lookupAccount)(PSID sid, wchar_t* domain, DWORD cchDomain, wchar_t* name, DWORD cchName);
};

// The live table. Set members before the calls they replace, not while other
// threads call into the library.
KINETRA_API KN_TEST_SEAMS* GetTestSeams();

}  // namespace kinetra

namespace kinetra {

// Keeps the table as it was at construction and puts it back at destruction.
class SeamsGuard {
 public:
  SeamsGuard() : saved_(*GetTestSeams()) {}
  ~SeamsGuard() { *GetTestSeams() = saved_; }
  SeamsGuard(const SeamsGuard&) = delete;
  SeamsGuard& operator=(const SeamsGuard&) = delete;
  KN_TEST_SEAMS* operator->() { return GetTestSeams(); }

 private:
  KN_TEST_SEAMS saved_;
};

}  // namespace kinetra
