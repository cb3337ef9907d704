// System-wide performance counters: CPU shares in total and per processor,
// memory figures in KB, I/O and context-switch rates, and processor clocks.
// Every figure is the difference between two consecutive Update calls, measured
// against the system's own clock.
//
// This header and sysperfinfo.cpp depend only on the Windows API and quarl/base,
// so that a program can compile its own copy (define KN_SYSPERF_STANDALONE for
// that); inside the process information library the class is exported.
#pragma once

#include <windows.h>

#include "kinetra/ntsysrecords.h"

#if defined(KN_SYSPERF_STANDALONE)
#define KN_SYSPERF_API
#elif defined(KINETRA_BUILDING)
#define KN_SYSPERF_API __declspec(dllexport)
#else
#define KN_SYSPERF_API __declspec(dllimport)
#endif

namespace kinetra {

using SYSPERF_QUERY_FN = LONG(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG length, PULONG returnLength);
using SYSPERF_POWER_FN = LONG(WINAPI*)(POWER_INFORMATION_LEVEL level, PVOID in, ULONG inLength, PVOID out,
                                       ULONG outLength);
using SYSPERF_GUIRES_FN = DWORD(WINAPI*)(HANDLE, DWORD);
using SYSPERF_IOCOUNTERS_FN = BOOL(WINAPI*)(HANDLE, PIO_COUNTERS);

// One reading of the system-wide records that the counters and the library's
// performance source both take their figures from: the performance record
// (class 2), the file cache (class 21), the processors' times (class 8) and the
// system clock (class 3).
struct KN_SYSTEM_SAMPLE {
  KN_SYSTEM_PERFORMANCE_INFORMATION perf;
  KN_SYSTEM_FILECACHE_INFORMATION cache;
  KN_SYSTEM_TIMEOFDAY_INFORMATION time;
  KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION* cpus;  // the caller's array
  DWORD cpuCapacity;  // records it holds
  DWORD cpuCount;     // records the system filled (at most the capacity)
};

// Reads every record of the sample; false (with ERROR_GEN_FAILURE) when any query
// fails, and then the sample is not to be used. The processor records are asked
// for with the whole capacity; how many the system filled is counted from the
// length it returns.
KN_SYSPERF_API BOOL ReadSystemSample(SYSPERF_QUERY_FN query, KN_SYSTEM_SAMPLE* sample);

// The share of n processors' time over an interval of t (both in 100 ns units)
// that a time delta makes up, in percent, limited to 0..100. 0 when t is 0.
KN_SYSPERF_API double TimeShare(double delta, double t, double n);

class KN_SYSPERF_API _SYSPERFINFO {
 public:
  // The per-processor shares are kept for this many processors; further ones
  // count in the totals only.
  static constexpr BYTE kCoreSlots = 16;

  _SYSPERFINFO();
  ~_SYSPERFINFO();
  _SYSPERFINFO(const _SYSPERFINFO&) = delete;
  _SYSPERFINFO& operator=(const _SYSPERFINFO&) = delete;

  // Takes the first sample: the base of the first figures, which stay 0 until
  // the next Update has something to measure against.
  BOOL Init();
  // One refresh. A failed query keeps every figure of the last successful one,
  // and the next success measures against that one.
  BOOL Update();

  BOOL IsReady() const { return status_ == 1; }
  DWORD GetStatus() const { return status_; }

  BYTE GetProcessorCount();
  DWORD GetPhysicalPageCount();
  DWORD GetPhysicalPageSize();

  double GetCPUUsage();
  double GetSystemCPUUsage();
  double GetDPCCPUUsage();
  double GetInterruptCPUUsage();
  double GetKERNELModePercent();
  double GetUSERModePercent();

  double GetCoreCPUUsage(BYTE core);
  double GetCoreSystemCPUUsage(BYTE core);  // never computed: 0
  double GetCoreDPCCPUUsage(BYTE core);
  double GetCoreInterruptCPUUsage(BYTE core);
  double GetCoreKERNELModePercent(BYTE core);
  double GetCoreUSERModePercent(BYTE core);

  // Busy shares without the idle time that the reported kernel time includes:
  // kernel = (dKernel - dIdle) / T, user = dUser / T, in percent of the
  // processors' time (0..100), in total and per processor. A processor busy only
  // in user mode reads kernel 0 and user equal to its load. The mode percents
  // above stay as they are for their callers.
  double GetKernelCPUUsage();
  double GetUserCPUUsage();
  double GetCoreKernelCPUUsage(BYTE core);
  double GetCoreUserCPUUsage(BYTE core);

  // The time between the two samples the figures compare, in seconds of the
  // system's clock; 0 until the second sample. A per-refresh change divided by
  // it is a rate per second at any refresh pace.
  double GetSampleSeconds();

  DWORD GetCoreFrequencyCurrentMHz(BYTE core);
  DWORD GetCoreFrequencyMaximumMHz(BYTE core);

  DWORD GetCommitChargeTotalKB();
  DWORD GetCommitChargeLimitKB();
  DWORD GetCommitChargePeakKB();
  DWORD GetKernelMemoryPagedKB();
  DWORD GetKernelMemoryNonPagedKB();
  DWORD GetKernelMemoryTotalKB();
  DWORD GetPhysicalMemoryTotalKB();
  DWORD GetPhysicalMemoryAvailableKB();
  DWORD GetPhysicalMemorySystemCacheKB();

  // Per second.
  DWORD GetContextSwitchDelta();
  DWORD GetIOReadDelta();
  DWORD GetIOWriteDelta();
  DWORD GetIOOtherDelta();
  DWORD GetIOReadTransferDelta();
  DWORD GetIOWriteTransferDelta();
  DWORD GetIOOtherTransferDelta();
  // Per refresh.
  DWORD GetPagefaultDelta();
  DWORD GetPagesReadDelta();
  DWORD GetPagesWrittenDelta();
  DWORD GetPagedPoolAllocDelta();
  DWORD GetPagedPoolFreeDelta();
  DWORD GetSystemCallsDelta();
  DWORD GetDemandZeroFaultDelta();
  DWORD GetTransistionFaultDelta();

 private:
  using CPUREC = KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION;

  void Release();
  BOOL Enter();  // false (and no lock taken) unless ready
  DWORD Locked(const DWORD& field);
  double Locked(const double& field);
  double LockedCore(const double* row, BYTE core);
  DWORD PagesToKB(DWORD pages) const { return pages * (basic_.PageSize / 1024); }
  // reported: how many of the processor records the system filled this time.
  void Compute(const KN_SYSTEM_PERFORMANCE_INFORMATION& perf, const KN_SYSTEM_TIMEOFDAY_INFORMATION& now,
               const CPUREC* cpus, BYTE reported);
  void RefreshPower();
  SYSPERF_QUERY_FN Query() const;
  SYSPERF_POWER_FN Power() const;

  DWORD status_;
  BOOL haveBase_;  // a sample has been taken: the next one gives figures
  SYSPERF_QUERY_FN query_;
  SYSPERF_GUIRES_FN getGuiResources_;      // bound, not used here
  SYSPERF_IOCOUNTERS_FN getIoCounters_;    // bound, not used here
  SYSPERF_POWER_FN power_;
  CRITICAL_SECTION lock_;
  BOOL lockReady_;
  KN_SYSTEM_BASIC_INFORMATION basic_;
  // The records of the last successful refresh: the previous values of the next.
  KN_SYSTEM_PERFORMANCE_INFORMATION perf_;
  KN_SYSTEM_FILECACHE_INFORMATION cache_;
  KN_SYSTEM_TIMEOFDAY_INFORMATION time_;
  CPUREC* cpus_;      // one per processor
  CPUREC* cpusNext_;  // what a refresh fills; swapped in when all queries worked
  LONGLONG* stamps_;  // per processor: the system time of its last reported record
  KN_PROCESSOR_POWER_INFORMATION* powerInfo_;
  DWORD powerBytes_;
  // The clocks are read when first asked after a refresh, not by every
  // refresh: the power call reads the processors' descriptions each time, and
  // most callers never show a clock.
  BOOL powerStale_;

  double cpuUsage_, systemUsage_, dpc_, kernel_, user_, interrupt_;
  double coreUsage_[kCoreSlots], coreSystem_[kCoreSlots], coreDpc_[kCoreSlots], coreKernel_[kCoreSlots],
      coreUser_[kCoreSlots], coreInterrupt_[kCoreSlots];
  double kernelBusy_, userBusy_, sampleSeconds_;
  double coreKernelBusy_[kCoreSlots], coreUserBusy_[kCoreSlots];

  DWORD demandZero_, transition_, systemCalls_, pageFaults_, pagesRead_, pagesWritten_, pagedAllocs_,
      pagedFrees_;
  DWORD contextSwitches_, ioRead_, ioWrite_, ioOther_, ioReadBytes_, ioWriteBytes_, ioOtherBytes_;
};

}  // namespace kinetra
