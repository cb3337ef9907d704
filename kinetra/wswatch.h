// The working-set watch: the page faults of one process, counted by the
// instruction that caused them, each instruction resolved to its module and
// symbol on request.
//
// The system keeps one queue of working-set changes per process, and whoever
// reads it empties it. So the queue of a process is read in one place for the
// whole library and every record handed to each watch of that process: two
// watches on one process each count every fault.
//
// Names are resolved on a thread of the watch's own: starting the symbol engine
// for a process takes tens of milliseconds, far too long for the thread that
// drives the watch (a window's). ResolveAddresses hands new instructions over
// and takes in what was resolved meanwhile; it never waits for the engine.
#pragma once

#include <windows.h>

#include "kinetra/kinetraapi.h"
#include "quarl/base/objhdr.h"

namespace quarl {
class _PROCADRINFO;
}

namespace kinetra {

struct WSRESOLVER;

class KINETRA_API _WSWATCH {
 public:
  // One instruction that caused page faults, and how many.
  class KINETRA_API _INSTRUCTION {
   public:
    _INSTRUCTION();
    ~_INSTRUCTION();
    _INSTRUCTION(const _INSTRUCTION&) = delete;
    _INSTRUCTION& operator=(const _INSTRUCTION&) = delete;

    BOOL Init();
    BOOL ReInit();
    // Deletes the address information too.
    BOOL Delete();
    BOOL IsClassReady() const;

    // The address, with one reference.
    BOOL SetInfo(ULONGLONG faultingIP);
    BOOL AddReference();
    ULONGLONG GetFaultingIP() const;
    DWORD GetReferenceCount() const;
    // Whether a resolution has run (whatever it found).
    BOOL IsAddressRevolved() const;
    // Null until resolved.
    quarl::_PROCADRINFO* GetIPInfo() const;
    // Resolves the address in the process right here (one start of the symbol
    // engine); once per entry. FALSE without a process (nothing is marked).
    BOOL ResolveAddress(HANDLE process);

   private:
    friend class _WSWATCH;
    // Takes over a resolution made elsewhere and marks the entry resolved.
    void Adopt(quarl::_PROCADRINFO* info);

    quarl::OBJHEADER header;
    quarl::_PROCADRINFO* ipInfo;
    BOOL resolved;
    ULONGLONG faultingIP;
    DWORD references;
    DWORD spare;
    BOOL requested;  // handed to the resolver thread, answer pending
  };

  _WSWATCH();
  ~_WSWATCH();
  // Copies would share the entries and the process handle and release both
  // twice; nothing copies a watch.
  _WSWATCH(const _WSWATCH&) = delete;
  _WSWATCH& operator=(const _WSWATCH&) = delete;

  BOOL Init();
  BOOL ReInit();
  // Stops the watch, clears the entries and marks the object deleted.
  BOOL Delete();
  BOOL IsClassReady() const;

  // Opens the process with the rights the watch needs (querying, switching the
  // watch on, reading memory for the names) and switches the system's watch
  // on. Nonzero only when both succeed; a handle opened when the second step
  // fails stays open (and is closed by CloseMonitor). An open earlier handle
  // is closed first. The entries stay.
  BOOL InitMonitor(DWORD pid);
  // 0 when no process was open, else 1. The entries stay.
  BOOL CloseMonitor();
  // Counts the faults recorded since the last call. 0 when no process is open
  // or the system call fails.
  BOOL Update();
  // Takes in the names resolved since the last call and hands every entry that
  // has none to the resolver thread. Never waits for the symbol engine; does
  // nothing while no process is open (an entry is only marked resolved once a
  // resolution ran with the process at hand). 1.
  BOOL ResolveAddresses();
  // Waits at most `timeoutMs` until the resolver thread has answered
  // everything handed to it so far; TRUE when it has (the answers are taken in
  // by the next ResolveAddresses).
  BOOL WaitResolved(DWORD timeoutMs);

  DWORD GetInstructionCount() const;
  // Null when the index is out of range.
  _INSTRUCTION* GetInstruction(DWORD index) const;
  DWORD GetPagefaultCount() const;
  DWORD GetCapacity() const;

  // Deletes every entry; the counts and the capacity become 0. 1.
  BOOL ClearList();

 protected:
  // Counts one fault at that instruction. 1 when the instruction had an entry
  // or got a new one; 0 when no entry could be made (the fault still counts).
  BOOL AddInstruction(ULONGLONG faultingIP);
  // Room for 256 more entries; 0 when there is no memory (the old array stays).
  BOOL ExtendBuffer();

 private:
  void StopResolver();
  // Gives the entries the names the resolver thread found since the last call.
  void TakeAnswers();

  quarl::OBJHEADER header;
  DWORD spare;
  HANDLE process;
  DWORD instructionCount;
  DWORD capacity;
  _INSTRUCTION** instructions;
  DWORD pagefaultCount;
  WSRESOLVER* resolver;  // the resolver thread's shared state; null while none runs
};

// The size of one call's buffer of working-set changes (grown while the system
// reports it too small, up to kWsWatchMaxBuffer).
constexpr DWORD kWsWatchBuffer = 16384;
constexpr DWORD kWsWatchMaxBuffer = 1024 * 1024;
// How long one session of the resolver thread may run before it hands over
// what it has.
constexpr DWORD kWsResolveBudgetMs = 30;

}  // namespace kinetra
