// Native system interface used across the process information library: the
// records that NtQuerySystemInformation fills, declared for the bitness being
// built (their offsets differ between 32 and 64 bits), and the entry points bound
// from ntdll at run time.
#pragma once

#include <windows.h>

#include <cstddef>

#include "kinetra/kinetraapi.h"

namespace kinetra {

using NTSTATUS_T = LONG;

constexpr NTSTATUS_T kStatusSuccess = 0;
constexpr NTSTATUS_T kStatusInfoLengthMismatch = static_cast<NTSTATUS_T>(0xC0000004);
constexpr ULONG kSystemProcessInformation = 5;

struct KN_UNICODE_STRING {
  USHORT Length;  // bytes, without terminator
  USHORT MaximumLength;
  PWSTR Buffer;
};

struct KN_CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
};

// One thread record; a process record's threads follow it directly.
struct KN_SYSTEM_THREAD_INFORMATION {
  LARGE_INTEGER KernelTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER CreateTime;
  ULONG WaitTime;
  PVOID StartAddress;
  KN_CLIENT_ID ClientId;
  LONG Priority;
  LONG BasePriority;
  ULONG ContextSwitches;
  ULONG ThreadState;
  ULONG WaitReason;
};

// One process record of the system process information class.
struct KN_SYSTEM_PROCESS_INFORMATION {
  ULONG NextEntryOffset;  // 0 in the last record
  ULONG NumberOfThreads;
  LARGE_INTEGER WorkingSetPrivateSize;
  ULONG HardFaultCount;
  ULONG NumberOfThreadsHighWatermark;
  ULONGLONG CycleTime;
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
  KN_UNICODE_STRING ImageName;  // points into the same buffer
  LONG BasePriority;
  HANDLE UniqueProcessId;
  HANDLE InheritedFromUniqueProcessId;
  ULONG HandleCount;
  ULONG SessionId;
  ULONG_PTR UniqueProcessKey;
  SIZE_T PeakVirtualSize;
  SIZE_T VirtualSize;
  ULONG PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
  SIZE_T PrivatePageCount;
  LARGE_INTEGER ReadOperationCount;
  LARGE_INTEGER WriteOperationCount;
  LARGE_INTEGER OtherOperationCount;
  LARGE_INTEGER ReadTransferCount;
  LARGE_INTEGER WriteTransferCount;
  LARGE_INTEGER OtherTransferCount;
  // KN_SYSTEM_THREAD_INFORMATION Threads[NumberOfThreads] follow here.
};

#ifdef _WIN64
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, ImageName) == 56);
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 80);
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, InheritedFromUniqueProcessId) == 88);
static_assert(sizeof(KN_SYSTEM_PROCESS_INFORMATION) == 256);
static_assert(sizeof(KN_SYSTEM_THREAD_INFORMATION) == 80);
#else
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, ImageName.Buffer) == 60);
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 68);
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, InheritedFromUniqueProcessId) == 72);
static_assert(offsetof(KN_SYSTEM_PROCESS_INFORMATION, ReadOperationCount) == 136);
static_assert(sizeof(KN_SYSTEM_PROCESS_INFORMATION) == 184);
static_assert(sizeof(KN_SYSTEM_THREAD_INFORMATION) == 64);
#endif

using PFN_NtQuerySystemInformation = NTSTATUS_T(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG length,
                                                        PULONG returnLength);
using PFN_NtQueryObject = NTSTATUS_T(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using PFN_NtQueryInformationFile = NTSTATUS_T(NTAPI*)(HANDLE, PVOID, PVOID, ULONG, ULONG);
using PFN_NtQueryInformationThread = NTSTATUS_T(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using PFN_NtQueryInformationProcess = NTSTATUS_T(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using PFN_GetGuiResources = DWORD(WINAPI*)(HANDLE, DWORD);
using PFN_GetProcessIoCounters = BOOL(WINAPI*)(HANDLE, PIO_COUNTERS);

// The library-wide native entry points, bound from ntdll on first use (never
// under the loader lock). A missing entry point is null.
struct NTAPI_ENTRIES {
  PFN_NtQueryObject NtQueryObject;
  PFN_NtQuerySystemInformation NtQuerySystemInformation;
  PFN_NtQueryInformationFile NtQueryInformationFile;
  PFN_NtQueryInformationThread NtQueryInformationThread;
  PFN_NtQueryInformationProcess NtQueryInformationProcess;
};
KINETRA_API const NTAPI_ENTRIES& GetNtApi();

// The entry points a snapshot object binds when it is initialised (the system
// query itself is looked up at each call, see internal/snapshot.h).
struct SNAPSHOT_ENTRIES {
  PFN_GetGuiResources GetGuiResources;
  PFN_GetProcessIoCounters GetProcessIoCounters;
};

// One snapshot of the process information class in a buffer that is kept and
// reused from one snapshot to the next.
struct SNAPSHOT_BUFFER {
  BYTE* data;      // from the foreign-bytes allocator; null when there is none
  ULONG size;      // bytes the system filled; 0 when the buffer holds no snapshot
  ULONG capacity;  // bytes allocated
};

}  // namespace kinetra
