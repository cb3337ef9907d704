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

// Thread information classes of NtQueryInformationThread.
constexpr ULONG kThreadBasicInformation = 0;
constexpr ULONG kThreadTimes = 1;
constexpr ULONG kThreadQuerySetWin32StartAddress = 9;  // a pointer-sized start address

// The basic thread record (class 0). Windows checks the length exactly, so it is
// asked for with the size of the bitness being built.
struct KN_THREAD_BASIC_INFORMATION {
  NTSTATUS_T ExitStatus;
  PVOID TebBaseAddress;  // of a 32-bit thread seen from a 64-bit reader: its 64-bit block
  KN_CLIENT_ID ClientId;
  ULONG_PTR AffinityMask;
  LONG Priority;
  LONG BasePriority;
};

// The thread times record (class 1), all in 100 ns units.
struct KN_KERNEL_USER_TIMES {
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER ExitTime;
  LARGE_INTEGER KernelTime;
  LARGE_INTEGER UserTime;
};

#ifdef _WIN64
static_assert(sizeof(KN_THREAD_BASIC_INFORMATION) == 48);
#else
static_assert(sizeof(KN_THREAD_BASIC_INFORMATION) == 28);
#endif
static_assert(sizeof(KN_KERNEL_USER_TIMES) == 32);

// The head of a thread environment block as another process reads it, in both
// layouts whatever the build: a 64-bit reader meets 32-bit threads too. Only the
// stack bounds, the last error and the last status are read; what lies between
// the last error and the last status is not.
struct KN_NT_TIB32 {
  ULONG ExceptionList;
  ULONG StackBase;
  ULONG StackLimit;
  ULONG SubSystemTib;
  ULONG FiberData;
  ULONG ArbitraryUserPointer;
  ULONG Self;  // the block's own address
};

struct KN_TEB32 {
  KN_NT_TIB32 NtTib;
  ULONG EnvironmentPointer;
  ULONG ClientId[2];
  ULONG ActiveRpcHandle;
  ULONG ThreadLocalStoragePointer;
  ULONG ProcessEnvironmentBlock;
  ULONG LastErrorValue;
  BYTE NotRead[0xBF4 - 0x38];
  ULONG LastStatusValue;  // the status behind the last error a system call set
};

struct KN_NT_TIB64 {
  ULONGLONG ExceptionList;
  ULONGLONG StackBase;
  ULONGLONG StackLimit;
  ULONGLONG SubSystemTib;
  ULONGLONG FiberData;
  ULONGLONG ArbitraryUserPointer;
  ULONGLONG Self;
};

struct KN_TEB64 {
  KN_NT_TIB64 NtTib;
  ULONGLONG EnvironmentPointer;
  ULONGLONG ClientId[2];
  ULONGLONG ActiveRpcHandle;
  ULONGLONG ThreadLocalStoragePointer;
  ULONGLONG ProcessEnvironmentBlock;
  ULONG LastErrorValue;
  BYTE NotRead[0x1250 - 0x6C];
  ULONG LastStatusValue;
};

static_assert(sizeof(KN_NT_TIB32) == 28);
static_assert(offsetof(KN_TEB32, LastErrorValue) == 0x34);
static_assert(offsetof(KN_TEB32, LastStatusValue) == 0xBF4);
static_assert(sizeof(KN_NT_TIB64) == 56);
static_assert(offsetof(KN_TEB64, LastErrorValue) == 0x68);
static_assert(offsetof(KN_TEB64, LastStatusValue) == 0x1250);

// A 32-bit (WOW64) thread has two blocks; the basic record names the 64-bit one,
// and the 32-bit block lies this far above it.
constexpr ULONGLONG kWow64TebDistance = 0x2000;

// The system's handle table: the short class (16-bit PIDs and handle values,
// cut from the real ones) and the extended one with full-width fields. Windows
// 2000 knows only the short one.
constexpr ULONG kSystemHandleInformation = 16;
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr NTSTATUS_T kStatusInvalidInfoClass = static_cast<NTSTATUS_T>(0xC0000003);
constexpr NTSTATUS_T kStatusBufferOverflow = static_cast<NTSTATUS_T>(0x80000005);
constexpr NTSTATUS_T kStatusBufferTooSmall = static_cast<NTSTATUS_T>(0xC0000023);

struct KN_SYSTEM_HANDLE_ENTRY {
  USHORT UniqueProcessId;
  USHORT CreatorBackTraceIndex;
  UCHAR ObjectTypeIndex;
  UCHAR HandleAttributes;
  USHORT HandleValue;
  PVOID Object;
  ULONG GrantedAccess;
};
struct KN_SYSTEM_HANDLE_HEADER {
  ULONG NumberOfHandles;
  // KN_SYSTEM_HANDLE_ENTRY Handles[] follow, aligned as a pointer.
};

struct KN_SYSTEM_HANDLE_ENTRY_EX {
  PVOID Object;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR HandleValue;
  ULONG GrantedAccess;
  USHORT CreatorBackTraceIndex;
  USHORT ObjectTypeIndex;
  ULONG HandleAttributes;
  ULONG Reserved;
};
struct KN_SYSTEM_HANDLE_HEADER_EX {
  ULONG_PTR NumberOfHandles;
  ULONG_PTR Reserved;
  // KN_SYSTEM_HANDLE_ENTRY_EX Handles[] follow.
};

// Where the entries of each class begin: the first entry's alignment.
constexpr size_t kHandleEntriesOffset =
    (sizeof(KN_SYSTEM_HANDLE_HEADER) + alignof(KN_SYSTEM_HANDLE_ENTRY) - 1) / alignof(KN_SYSTEM_HANDLE_ENTRY) *
    alignof(KN_SYSTEM_HANDLE_ENTRY);
constexpr size_t kHandleEntriesOffsetEx = sizeof(KN_SYSTEM_HANDLE_HEADER_EX);

// A handle the owner protected from being closed.
constexpr ULONG kHandleProtectFromClose = 0x1;

// Object information classes of NtQueryObject.
constexpr ULONG kObjectBasicInformation = 0;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;

struct KN_OBJECT_BASIC_INFORMATION {
  ULONG Attributes;
  ULONG GrantedAccess;
  ULONG HandleCount;
  ULONG PointerCount;
  ULONG PagedPoolCharge;
  ULONG NonPagedPoolCharge;
  ULONG Reserved[3];
  ULONG NameInfoSize;
  ULONG TypeInfoSize;
  ULONG SecurityDescriptorSize;
  LARGE_INTEGER CreationTime;
};
static_assert(sizeof(KN_OBJECT_BASIC_INFORMATION) == 56);

// The name and type records both begin with the counted text; the type record
// goes on with counters nobody here reads.
struct KN_OBJECT_NAME_INFORMATION {
  KN_UNICODE_STRING Name;
};

// The basic process record (process information class 0).
struct KN_PROCESS_BASIC_RECORD {
  NTSTATUS_T ExitStatus;
  PVOID PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};

#ifdef _WIN64
static_assert(sizeof(KN_SYSTEM_HANDLE_ENTRY) == 24);
static_assert(sizeof(KN_SYSTEM_HANDLE_ENTRY_EX) == 40);
static_assert(kHandleEntriesOffset == 8 && kHandleEntriesOffsetEx == 16);
static_assert(sizeof(KN_PROCESS_BASIC_RECORD) == 48);
#else
static_assert(sizeof(KN_SYSTEM_HANDLE_ENTRY) == 16);
static_assert(sizeof(KN_SYSTEM_HANDLE_ENTRY_EX) == 28);
static_assert(kHandleEntriesOffset == 4 && kHandleEntriesOffsetEx == 8);
static_assert(sizeof(KN_PROCESS_BASIC_RECORD) == 24);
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
