// The library's one performance source: per-process figures by PID and system
// figures, all taken from one system snapshot per refresh.
//
// Two ways to refresh it. A driver that takes snapshots anyway (the process
// list's pass) hands each one over (UpdateFrom), and the source takes no
// snapshot of its own while those keep coming. Without a driver, the getters
// refresh it lazily, at most once per update interval however many callers ask.
#pragma once

#include <windows.h>

#include "kinetra/kinetraapi.h"
#include "kinetra/ntapi.h"
#include "kinetra/ntsysrecords.h"
#include "kinetra/sysperfinfo.h"
#include "quarl/perfgraph.h"

namespace kinetra {

// What only an opened process gives: its account name and the counters that need
// a handle.
struct KN_PROCESS_EXTRAS {
  wchar_t userName[260];
  DWORD userObjects;
  DWORD gdiObjects;
  IO_COUNTERS io;
};

// What a process list item takes from the source: the figures of one process,
// read together.
struct KN_TASK_SOURCE_FIGURES {
  DWORD cpuUsage;  // whole percent
  ULONGLONG ramUsage;  // working set, bytes
  ULONGLONG privateBytes;
  DWORD handleCount;
  DWORD gdiObjects;
  DWORD userObjects;
};

// One record per process of the last snapshot, in snapshot order. Sizes are kept
// at the width of the build; the 32-bit getters saturate instead of wrapping.
struct KN_PROCESSPERFDATA {
  wchar_t imageName[260];
  DWORD pid;
  wchar_t userName[260];
  DWORD sessionId;
  double cpuUsage;  // percent, 0..100
  ULONGLONG cpuTime;  // kernel + user, 100 ns
  SIZE_T workingSet;
  SIZE_T peakWorkingSet;
  SIZE_T workingSetDelta;
  DWORD pageFaults;
  DWORD pageFaultDelta;
  SIZE_T virtualSize;
  SIZE_T pagedPool;
  SIZE_T nonPagedPool;
  LONG basePriority;
  DWORD handleCount;
  DWORD threadCount;
  DWORD userObjects;
  DWORD gdiObjects;
  IO_COUNTERS io;
  SIZE_T privateBytes;
  ULONGLONG userTime;
  ULONGLONG kernelTime;
  LONGLONG createTime;  // from the snapshot; 0 when it gave none
  // The process opened for the figures only a handle gives, kept from refresh
  // to refresh while the same process runs; null when it cannot be opened.
  HANDLE process;
};

// Copies are forbidden: the object owns its graph, its locks and its arrays.
class KINETRA_API KN_LOADGAUGESOURCE {
 public:
  KN_LOADGAUGESOURCE();
  ~KN_LOADGAUGESOURCE();
  KN_LOADGAUGESOURCE(const KN_LOADGAUGESOURCE&) = delete;
  KN_LOADGAUGESOURCE& operator=(const KN_LOADGAUGESOURCE&) = delete;

  BOOL Init();
  // Whether Init succeeded: the machine's basic figures were read.
  BOOL IsReady() const { return ready_; }
  BOOL Delete() { return TRUE; }

  // A full refresh from a snapshot the caller took (one whole snapshot of the
  // process information class). It counts as the refresh of its interval: until
  // two update intervals pass without another one, the getters take no snapshot
  // of their own. False when the source is not ready or a system query failed
  // (the previous data then stays).
  BOOL UpdateFrom(const SNAPSHOT_BUFFER& snapshot);

  BOOL SetUpdateInterval(DWORD updateMs, DWORD fastMs);
  DWORD GetUpdateInterval() const;
  DWORD GetHPUpdateInterval() const;

  // The four-series history (total CPU, physical memory, page file, processor
  // system usage; percent), for drawing.
  quarl::PERFGRAPH* GetGraph() { return &graph_; }

  DWORD GetProcessCPUUsage(DWORD pid);
  ULONGLONG GetProcessCPUTime(DWORD pid);
  DWORD GetProcessWorkingSetSize(DWORD pid);
  // Full width, for figures above 4 GB.
  ULONGLONG GetProcessWorkingSetSize64(DWORD pid);
  DWORD GetProcessRAMUsage(DWORD pid);
  DWORD GetProcessPeakWorkingSizeBytes(DWORD pid);
  DWORD GetProcessWorkingSetSizeDelta(DWORD pid);
  DWORD GetProcessPageFaultCount(DWORD pid);
  DWORD GetProcessPageFaultCountDelta(DWORD pid);
  DWORD GetProcessVirtualMemorySize(DWORD pid);
  DWORD GetProcessPagedPoolUsagePages(DWORD pid);
  DWORD GetProcessNonPagedPoolUsagePages(DWORD pid);
  DWORD GetProcessHandleCount(DWORD pid);
  DWORD GetProcessThreadCount(DWORD pid);
  DWORD GetProcessUSERObjectCount(DWORD pid);
  DWORD GetProcessGDIObjectCount(DWORD pid);
  DWORD GetProcessPrivateBytes(DWORD pid);
  ULONGLONG GetProcessPrivateBytes64(DWORD pid);
  DWORD GetProcessSessionID(DWORD pid);
  // Copies at most cch characters (terminated); false when the PID is unknown.
  BOOL GetProcessUsername(DWORD pid, wchar_t* buf, DWORD cch);
  // Asked of the process directly (through the handle the source keeps for it,
  // when it has one); 0 when it cannot be opened.
  DWORD GetProcessPriorityClass(DWORD pid);
  // The figures of one process under one lock; false (all 0) when the PID is
  // not in the current snapshot.
  BOOL GetProcessFigures(DWORD pid, KN_TASK_SOURCE_FIGURES* out);

  DWORD GetSystemProcessorUsage();
  DWORD GetSystemProcessorSystemUsage();
  DWORD GetSystemProcessCount();
  DWORD GetSystemThreadCount();
  DWORD GetSystemHandleCount() { return 0; }
  DWORD GetSystemCommitChargeTotalKB();
  DWORD GetSystemCommitChargeLimitKB();
  DWORD GetSystemCommitChargePeakKB();
  DWORD GetSystemKernelMemoryPagedKB();
  DWORD GetSystemKernelMemoryNonPagedKB();
  DWORD GetSystemKernelMemoryTotalKB();
  DWORD GetSystemPhysicalMemoryTotalKB();
  DWORD GetSystemPhysicalMemoryAvailableKB();
  DWORD GetSystemPhysicalMemorySystemCacheKB();
  ULONGLONG GetMemoryPhysicalTotal();
  ULONGLONG GetMemoryPhysicalAvailable();
  ULONGLONG GetMemoryPhysicalUsage();
  ULONGLONG GetMemoryPagefileTotal();
  ULONGLONG GetMemoryPagefileAvailable();
  ULONGLONG GetMemoryPagefileUsage();
  ULONGLONG GetMemoryPhysicalPercentUsed();
  ULONGLONG GetMemoryPagefilePercentUsed();

 protected:
  BOOL UpdateIfDue();
  BOOL Update();
  BOOL UpdateHighPerf();
  // Index of the record with that PID; at or past the record count when none.
  DWORD GetProcessPerfDataID(DWORD pid);

 private:
  struct SID_NAME {
    BYTE sid[68];
    DWORD sidLength;
    wchar_t name[260];
  };

  DWORD Ticks() const;
  BOOL RefreshFrom(const SNAPSHOT_BUFFER& snap);
  DWORD FindLocked(DWORD pid) const;
  template <typename T, typename F>
  T ReadRecord(DWORD pid, F field);
  template <typename T, typename F>
  T ReadSystem(F field);
  // knownUser: the name of the same process from the last refresh, or null; a
  // process keeps its token's user for life, so it is not asked again. process:
  // the handle kept for it (null: opened here, and kept there when it opens).
  void FillExtras(DWORD pid, const wchar_t* knownUser, HANDLE* process, KN_PROCESS_EXTRAS* out);

  void LookUpAccount(const BYTE* sid, DWORD sidLength, wchar_t* name, size_t cch);
  ULONGLONG PagesToKB(ULONGLONG pages) const;

  quarl::PERFGRAPH graph_;
  MEMORYSTATUSEX memory_;
  volatile LONG guard_;
  DWORD updateInterval_;
  DWORD fastInterval_;
  DWORD lastFast_;
  DWORD lastFull_;   // start of the last full refresh
  DWORD lastFed_;    // the last refresh a driver handed a snapshot for
  BOOL haveFast_;
  BOOL haveFull_;
  BOOL fed_;

  volatile BOOL ready_;
  SNAPSHOT_ENTRIES entries_;
  // Guards everything a getter reads. Held only to copy values or swap arrays.
  CRITICAL_SECTION dataLock_;
  // Serialises full refreshes, which read the previous array and open processes
  // without holding the data lock.
  CRITICAL_SECTION refreshLock_;
  SNAPSHOT_BUFFER ownSnapshot_;  // the lazy refresh's, kept for the next one
  KN_SYSTEM_BASIC_INFORMATION basic_;
  KN_SYSTEM_SAMPLE system_;  // the last successful refresh's system records
  KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION* cpus_;  // system_.cpus and the one a refresh fills
  KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION* cpusNext_;
  DWORD cpuCapacity_;
  struct RECORDS {
    KN_PROCESSPERFDATA* data;
    DWORD count;
    DWORD capacity;
  };
  // Per-process records: the current array (what getters read), the previous one
  // (what the current one was measured against) and the spare a refresh fills.
  // They take turns, so a steady refresh allocates nothing.
  RECORDS current_;
  RECORDS previous_;
  RECORDS spare_;
  // Closes the handles still kept in records no refresh carried on.
  static void CloseKept(RECORDS& records);
  LONGLONG prevTime_;
  LONGLONG prevIdle_;
  LONGLONG prevSystemSum_;
  double cpuTotal_;
  double cpuSystem_;
  // Last index found, tried first: callers ask PID after PID in snapshot order.
  mutable volatile LONG findHint_;
  SID_NAME sidCache_[16];
  DWORD sidCacheUsed_;
  DWORD sidCacheNext_;
};

// The library's single source, initialised on first use.
KINETRA_API KN_LOADGAUGESOURCE* GetGlobalLoadGaugeSourcePtr();

}  // namespace kinetra
