// The threads of one process for the threads page: times, CPU usage, priority,
// start address, last error and last status of each thread, and once a
// background thread has resolved it, the module that holds the start address
// and a "module!symbol()" text.
//
// A thread is its ID together with its creation time: the system reuses IDs
// quickly, and a new thread under an old ID is a new entry, never the old one
// re-measured.
#pragma once

#include <windows.h>

#include "kinetra/kinetraapi.h"
#include "kinetra/ntapi.h"
#include "kinetra/ntprocesslist.h"

namespace kinetra {
struct KN_THREAD_SAMPLE;
}

// One thread. The list allocates, links and frees its entries; the lock lives
// from construction to destruction, so the entry is neither copied nor moved.
class KINETRA_API PD_THREADENTRY {
 public:
  static constexpr DWORD kTextChars = 512;

  PD_THREADENTRY();
  ~PD_THREADENTRY();
  PD_THREADENTRY(const PD_THREADENTRY&) = delete;
  PD_THREADENTRY& operator=(const PD_THREADENTRY&) = delete;

  // Clear the entry (not ready); the lock stays.
  BOOL Init();
  BOOL Delete();
  DWORD GetStatus() const { return status_; }
  BOOL IsReady() const { return status_ == 1; }

  // Measures the thread: times, priority, start address, last error and status.
  // An entry that holds another thread (ID) starts over. True unless the entry
  // could not be set up.
  BOOL QueryData(DWORD tid, DWORD pid);
  // The same from a native thread record (of the process snapshot): its times
  // and context switches replace the thread's own times; false when the entry is
  // not ready or the record is of another thread. Unused by the suite.
  BOOL Update(const kinetra::KN_SYSTEM_THREAD_INFORMATION* record);

  // Every getter answers 0, an all-zero record or null when not ready.
  DWORD GetThreadID();
  DWORD GetOwnerPID();
  int GetPriority();
  ULONG_PTR GetStartAddress();
  DWORD GetThreadLastError();
  DWORD GetThreadLastStatus();
  ULONG GetState();
  DWORD GetContextSwitchDelta();
  double GetCPUUsage();
  double GetAverageCPUUsage();
  SYSTEMTIME GetKernelSystemTime();
  SYSTEMTIME GetUserSystemTime();
  SYSTEMTIME GetCPUSystemTime();
  SYSTEMTIME GetRuntimeSystemTime();
  SYSTEMTIME GetCreationSystemTime();  // local time
  FILETIME GetCreationTime();          // UTC; zero when the thread could not be opened
  const wchar_t* GetModuleName();
  ULONG_PTR GetModuleBaseAddress();
  // Read without the lock: the symbol thread may be writing it meanwhile. The
  // Copy getters copy the two texts whole, under the lock (empty when not ready).
  const wchar_t* GetDisplayStr();
  BOOL CopyDisplayStr(wchar_t* buf, DWORD cch);
  BOOL CopyModuleName(wchar_t* buf, DWORD cch);

  PD_THREADENTRY* GetNextItem();
  void SetNextItem(PD_THREADENTRY* next) { next_ = next; }
  void SetDisplayStr(const wchar_t* text);
  void SetModuleInfo(const wchar_t* name, ULONG_PTR base);

 private:
  friend class PD_THREADLIST;

  void ClearLocked();
  // Takes the lock and, when the entry does not hold this thread, starts it over.
  void Begin(DWORD tid, DWORD pid);
  // Derives every figure from what one measurement gave; under the lock.
  void Apply(const kinetra::KN_THREAD_SAMPLE& sample);

  kinetra::KN_SYSTEM_THREAD_INFORMATION record_;  // filled only by Update
  DWORD status_;
  CRITICAL_SECTION lock_;  // from construction to destruction
  kinetra::KN_THREAD_BASIC_INFORMATION basic_;
  FILETIME creation_, exit_, kernel_, user_;
  ULONG_PTR startAddress_;
  // The two words of the thread's environment block the page shows, read at the
  // block's layout for the thread's bitness.
  DWORD lastError_;
  DWORD lastStatus_;
  wchar_t display_[kTextChars];
  wchar_t moduleName_[kTextChars];
  ULONG_PTR moduleBase_;
  DWORD lastTick_;
  BOOL measured_;  // one measurement lies before the next: usage has a base
  PD_THREADENTRY* next_;
  DWORD tid_, pid_;
  int priority_;
  SYSTEMTIME kernelSt_, userSt_, cpuSt_, creationSt_, runtimeSt_;
  double cpuUsage_, averageUsage_;
  DWORD contextSwitchDelta_;
  BOOL resolved_;  // the symbol thread has looked at it
  BOOL seen_;      // listed by the current refresh
};

// The threads of one process, in the order the system's thread snapshot first
// listed them. Refreshing, reading and deleting are for one thread (the page's);
// the list's symbol thread works beside it on copies and writes results back
// under the list's lock. Entry pointers stay valid until the next refresh.
class KINETRA_API PD_THREADLIST {
 public:
  PD_THREADLIST();
  ~PD_THREADLIST();
  PD_THREADLIST(const PD_THREADLIST&) = delete;
  PD_THREADLIST& operator=(const PD_THREADLIST&) = delete;

  // Stops the symbol thread (waiting for it as long as it takes) and frees
  // every entry. True.
  BOOL Delete();

  // One refresh; another PID than the last one's starts from empty. False (with
  // the system's error) when no thread snapshot could be taken; a process that
  // has ended leaves the list empty.
  BOOL QueryThreadList(DWORD pid);
  DWORD GetThreadCount();
  PD_THREADENTRY* GetThread(DWORD index);
  PD_THREADENTRY* FindThread(DWORD tid);
  DWORD GetStatus() const { return status_; }
  BOOL IsReady() const { return status_ == 1; }

  // Waits until the symbol thread has resolved every entry the refreshes so far
  // added (true), or the time has passed (false).
  BOOL WaitForSymbols(DWORD timeoutMs);

  // The symbol thread's body; the argument is the list.
  static DWORD WINAPI LoadSymbolsThread(LPVOID list);

 private:
  void Release();
  PD_THREADENTRY* FindEntry(DWORD tid, const FILETIME& creation);
  void StartSymbols();
  void ResolveRound();

  HANDLE symbolThread_;
  volatile LONG cancel_;
  TL_NTPROCESSLIST processes_;
  DWORD pid_;
  DWORD count_;
  PD_THREADENTRY* first_;
  CRITICAL_SECTION lock_;  // from construction to destruction
  volatile LONG symbolRunning_;
  DWORD status_;
  // Set when entries were added after the symbol thread took its copies: it
  // makes another round before it ends.
  volatile LONG symbolPending_;
  // Signalled while the symbol thread has nothing left to do.
  HANDLE symbolsIdle_;
};
