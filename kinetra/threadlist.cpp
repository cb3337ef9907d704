#include "kinetra/threadlist.h"

#include <tlhelp32.h>

#include <new>
#include <vector>

#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"

using kinetra::KN_MODULE_RANGE;
using kinetra::KN_THREAD_SAMPLE;

namespace {

constexpr DWORD kNameChars = 512;  // symbol names, as read and as undecorated

const kinetra::KN_TEST_SEAMS& Seams() { return *kinetra::GetTestSeams(); }

ULONGLONG ToU64(const FILETIME& ft) { return ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }
FILETIME ToFileTime(ULONGLONG v) { return FILETIME{DWORD(v), DWORD(v >> 32)}; }

void WINAPI SystemTimeNow(LPFILETIME ft) { GetSystemTimeAsFileTime(ft); }

template <class Block>
bool ReadBlock(HANDLE process, ULONGLONG address, DWORD* lastError, DWORD* lastStatus) {
  // The block names its own address: a read that finds another address there
  // read something else.
  Block block;
  SIZE_T got = 0;
  if (address == 0 || address != ULONG_PTR(address) ||
      !ReadProcessMemory(process, reinterpret_cast<LPCVOID>(ULONG_PTR(address)), &block, sizeof block, &got) ||
      got != sizeof block || block.NtTib.Self != address)
    return false;
  *lastError = block.LastErrorValue;
  *lastStatus = block.LastStatusValue;
  return true;
}

// The last error and last status of a thread, from its environment block in the
// layout of the thread's bitness.
bool ReadErrorWords(DWORD pid, ULONG_PTR teb, DWORD* lastError, DWORD* lastStatus) {
  HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  BOOL wow64 = FALSE;
  bool ok = false;
#ifdef _WIN64
  if (IsWow64Process(process, &wow64) && wow64)
    ok = ReadBlock<kinetra::KN_TEB32>(process, ULONGLONG(teb) + kinetra::kWow64TebDistance, lastError, lastStatus);
  else
    ok = ReadBlock<kinetra::KN_TEB64>(process, teb, lastError, lastStatus);
#else
  // A 32-bit reader under WOW64 cannot read a 64-bit process's blocks.
  BOOL selfWow64 = FALSE;
  if (!(IsWow64Process(GetCurrentProcess(), &selfWow64) && selfWow64 &&
        !(IsWow64Process(process, &wow64) && wow64)))
    ok = ReadBlock<kinetra::KN_TEB32>(process, teb, lastError, lastStatus);
#endif
  CloseHandle(process);
  return ok;
}

BOOL SampleThreadFromSystem(DWORD tid, DWORD pid, KN_THREAD_SAMPLE* s) {
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, tid);
  if (!thread) return FALSE;
  auto query = kinetra::GetNtApi().NtQueryInformationThread;
  s->opened = TRUE;
  int priority = GetThreadPriority(thread);
  s->priority = priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : priority;
  s->timesOK = GetThreadTimes(thread, &s->creation, &s->exit, &s->kernel, &s->user);
  if (!s->timesOK && query) {
    kinetra::KN_KERNEL_USER_TIMES times = {};
    if (query(thread, kinetra::kThreadTimes, &times, sizeof times, nullptr) == kinetra::kStatusSuccess) {
      s->creation = ToFileTime(ULONGLONG(times.CreateTime.QuadPart));
      s->exit = ToFileTime(ULONGLONG(times.ExitTime.QuadPart));
      s->kernel = ToFileTime(ULONGLONG(times.KernelTime.QuadPart));
      s->user = ToFileTime(ULONGLONG(times.UserTime.QuadPart));
      s->timesOK = TRUE;
    }
  }
  if (query) {
    s->basicOK = query(thread, kinetra::kThreadBasicInformation, &s->basic, sizeof s->basic, nullptr) ==
                 kinetra::kStatusSuccess;
    PVOID start = nullptr;
    if (query(thread, kinetra::kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) ==
        kinetra::kStatusSuccess)
      s->startAddress = reinterpret_cast<ULONG_PTR>(start);
  }
  CloseHandle(thread);
  if (s->basicOK && reinterpret_cast<ULONG_PTR>(s->basic.ClientId.UniqueProcess) != pid) {
    // The ID went to a thread of another process since the snapshot.
    ZeroMemory(s, sizeof *s);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (s->basicOK)
    s->blockOK = ReadErrorWords(pid, reinterpret_cast<ULONG_PTR>(s->basic.TebBaseAddress), &s->lastError,
                                &s->lastStatus);
  return TRUE;
}

BOOL SampleThread(DWORD tid, DWORD pid, KN_THREAD_SAMPLE* s) {
  ZeroMemory(s, sizeof *s);
  auto seam = Seams().sampleThread;
  BOOL ok = seam ? seam(tid, pid, s) : SampleThreadFromSystem(tid, pid, s);
  if (!ok) ZeroMemory(s, sizeof *s);
  return ok;
}

DWORD ThreadIdsFromSystem(DWORD pid, DWORD* tids, DWORD capacity) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return DWORD(-1);
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  DWORD n = 0;
  BOOL more = Thread32First(snap, &te);
  if (!more) {
    kinetra::CloseKeepingError(snap);
    return DWORD(-1);
  }
  // A record too short to hold the owner is no thread of ours.
  const DWORD need = offsetof(THREADENTRY32, th32OwnerProcessID) + sizeof te.th32OwnerProcessID;
  for (; more; more = Thread32Next(snap, &te)) {
    if (te.dwSize >= need && te.th32OwnerProcessID == pid) {
      if (n < capacity) tids[n] = te.th32ThreadID;
      ++n;
    }
    te.dwSize = sizeof te;
  }
  CloseHandle(snap);
  return n;
}

DWORD ModulesFromSystem(DWORD pid, KN_MODULE_RANGE* modules, DWORD capacity) {
  // Both bitnesses: from a 64-bit reader, a 32-bit process's own modules are
  // listed only with the 32-bit flag. The snapshot fails now and then while the
  // process loads a module; a few tries.
  HANDLE snap = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 4 && snap == INVALID_HANDLE_VALUE; ++attempt) {
    snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snap == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
  }
  if (snap == INVALID_HANDLE_VALUE) return DWORD(-1);
  MODULEENTRY32W me = {};
  me.dwSize = sizeof me;
  DWORD n = 0;
  for (BOOL more = Module32FirstW(snap, &me); more; more = Module32NextW(snap, &me)) {
    if (n < capacity) {
      modules[n].base = reinterpret_cast<ULONG_PTR>(me.modBaseAddr);
      modules[n].size = me.modBaseSize;
      quarl::CopyW(modules[n].name, sizeof modules[n].name / sizeof(wchar_t), me.szModule);
    }
    ++n;
    me.dwSize = sizeof me;
  }
  CloseHandle(snap);
  return n;
}

// Asks a count-protocol source (see the test seams) until everything fitted.
template <class T, class F>
bool Collect(F source, DWORD pid, std::vector<T>* out) {
  out->assign(64, T{});
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD n = source(pid, out->data(), DWORD(out->size()));
    if (n == DWORD(-1)) {
      out->clear();
      return false;
    }
    if (n <= out->size()) {
      out->resize(n);
      return true;
    }
    out->assign(n + 16, T{});
  }
  out->clear();
  return false;
}

bool ThreadIdsOf(DWORD pid, std::vector<DWORD>* tids) {
  auto seam = Seams().processThreadIds;
  return Collect(seam ? seam : ThreadIdsFromSystem, pid, tids);
}

bool ModulesOf(DWORD pid, std::vector<KN_MODULE_RANGE>* modules) {
  auto seam = Seams().processModules;
  return Collect(seam ? seam : ModulesFromSystem, pid, modules);
}

const quarl::DBGHELP_ENTRIES& SymbolEngine() {
  const quarl::DBGHELP_ENTRIES* seam = Seams().symbolEngine;
  return seam ? *seam : quarl::GetDbgHelp();
}

const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

bool SameCreation(const FILETIME& a, const FILETIME& b) {
  // A thread that could not be opened has no creation time: its ID is all there is.
  return ToU64(a) == 0 || ToU64(b) == 0 || ToU64(a) == ToU64(b);
}

// What the symbol thread works on: a copy of what it needs of one entry, and
// what it found for it.
struct SymbolJob {
  DWORD tid;
  FILETIME creation;
  ULONG_PTR start;
  bool moduleOK;
  ULONG_PTR moduleBase;
  wchar_t module[kNameChars];
  wchar_t display[PD_THREADENTRY::kTextChars];
};

// Resolves the jobs' start addresses with the symbol handler; false when the
// handler could not be started for the process.
bool ResolveWithSymbols(HANDLE process, std::vector<SymbolJob>& jobs, volatile LONG* cancel) {
  const quarl::DBGHELP_ENTRIES& dh = SymbolEngine();
  if (!process || !dh.SymSetOptions || !dh.SymInitialize || !dh.SymCleanup || !dh.SymGetSymFromAddr64 ||
      !dh.SymGetModuleInfoW64)
    return false;
  quarl::DbgHelpLock hold;
  dh.SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_INCLUDE_32BIT_MODULES);
  if (!dh.SymInitialize(process, nullptr, TRUE)) return false;
  for (SymbolJob& job : jobs) {
    if (*cancel) break;
    if (!job.start) continue;
    IMAGEHLP_MODULEW64 module = {};
    module.SizeOfStruct = quarl::kModuleInfoW64Size;
    if (dh.SymGetModuleInfoW64(process, job.start, &module)) {
      module.ImageName[sizeof module.ImageName / sizeof(wchar_t) - 1] = 0;
      quarl::CopyW(job.module, kNameChars, FileNamePart(module.ImageName));
      job.moduleBase = ULONG_PTR(module.BaseOfImage);
      job.moduleOK = true;
    }
    struct {
      IMAGEHLP_SYMBOL64 record;
      char room[kNameChars];
    } symbol = {};
    symbol.record.SizeOfStruct = sizeof symbol.record;
    symbol.record.MaxNameLength = kNameChars;
    DWORD64 displacement = 0;
    if (dh.SymGetSymFromAddr64(process, job.start, &displacement, &symbol.record)) {
      symbol.room[kNameChars - 1] = 0;
      char undecorated[kNameChars] = {};
      const char* name = symbol.record.Name;
      if (dh.UnDecorateSymbolName && dh.UnDecorateSymbolName(name, undecorated, kNameChars, UNDNAME_COMPLETE) &&
          undecorated[0]) {
        undecorated[kNameChars - 1] = 0;
        name = undecorated;
      }
      quarl::FormatW(job.display, PD_THREADENTRY::kTextChars, L"%s!%S()", job.module, name);
    }
  }
  dh.SymCleanup(process);
  return true;
}

// Without the symbol handler: the module of each start address from one module
// snapshot of the process.
void ResolveWithModules(DWORD pid, std::vector<SymbolJob>& jobs) {
  std::vector<KN_MODULE_RANGE> modules;
  if (!ModulesOf(pid, &modules)) return;
  for (SymbolJob& job : jobs) {
    for (const KN_MODULE_RANGE& m : modules) {
      if (m.base < job.start && job.start - m.base < m.size) {
        quarl::CopyNW(job.module, kNameChars, m.name, sizeof m.name / sizeof(wchar_t));
        job.moduleBase = m.base;
        job.moduleOK = true;
        break;
      }
    }
  }
}

}  // namespace

// ---- entry -----------------------------------------------------------------

PD_THREADENTRY::PD_THREADENTRY() {
  InitializeCriticalSection(&lock_);
  EnterCriticalSection(&lock_);
  ClearLocked();
  LeaveCriticalSection(&lock_);
}

PD_THREADENTRY::~PD_THREADENTRY() { DeleteCriticalSection(&lock_); }

void PD_THREADENTRY::ClearLocked() {
  ZeroMemory(&record_, sizeof record_);
  status_ = 0;
  ZeroMemory(&basic_, sizeof basic_);
  creation_ = exit_ = kernel_ = user_ = FILETIME{};
  startAddress_ = 0;
  lastError_ = lastStatus_ = 0;
  display_[0] = 0;
  moduleName_[0] = 0;
  moduleBase_ = 0;
  lastTick_ = 0;
  measured_ = FALSE;
  next_ = nullptr;
  tid_ = pid_ = 0;
  priority_ = 0;
  kernelSt_ = userSt_ = cpuSt_ = creationSt_ = runtimeSt_ = SYSTEMTIME{};
  cpuUsage_ = averageUsage_ = 0.0;
  contextSwitchDelta_ = 0;
  resolved_ = FALSE;
  seen_ = FALSE;
}

BOOL PD_THREADENTRY::Init() {
  EnterCriticalSection(&lock_);
  ClearLocked();
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL PD_THREADENTRY::Delete() { return Init(); }

void PD_THREADENTRY::Begin(DWORD tid, DWORD pid) {
  EnterCriticalSection(&lock_);
  if (status_ != 1 || tid_ != tid) {
    ClearLocked();
    status_ = 1;
    tid_ = tid;
  }
  pid_ = pid;
}

void PD_THREADENTRY::Apply(const KN_THREAD_SAMPLE& s) {
  if (s.opened && s.timesOK && !SameCreation(creation_, s.creation)) {
    // Another thread under the same ID: nothing of the old one carries over.
    const DWORD tid = tid_, pid = pid_;
    PD_THREADENTRY* next = next_;
    ClearLocked();
    status_ = 1;
    tid_ = tid;
    pid_ = pid;
    next_ = next;
  }
  const ULONGLONG prevCpu = ToU64(kernel_) + ToU64(user_);
  const DWORD prevTick = lastTick_;
  const BOOL hadBase = measured_;
  const DWORD now = kinetra::Ticks();

  lastError_ = s.blockOK ? s.lastError : 0;
  lastStatus_ = s.blockOK ? s.lastStatus : 0;
  if (s.opened) {
    priority_ = s.priority;
    if (s.basicOK) basic_ = s.basic;
    if (s.startAddress) startAddress_ = s.startAddress;
  }
  cpuUsage_ = 0.0;
  if (s.opened && s.timesOK) {
    creation_ = s.creation;
    exit_ = s.exit;
    kernel_ = s.kernel;
    user_ = s.user;
    const ULONGLONG cpu = ToU64(kernel_) + ToU64(user_);
    // A first measurement has nothing to compare with, and a time that went
    // backwards is no usage.
    if (hadBase && now != prevTick && cpu >= prevCpu)
      cpuUsage_ = double(cpu - prevCpu) / 100.0 / double(now - prevTick);
    FILETIME nowFt;
    (Seams().systemTimeAsFileTime ? Seams().systemTimeAsFileTime : SystemTimeNow)(&nowFt);
    // A creation time ahead of the clock (the clock was set back) is no run time.
    const ULONGLONG created = ToU64(creation_), nowUtc = ToU64(nowFt);
    const ULONGLONG runtime = nowUtc > created ? nowUtc - created : 0;
    averageUsage_ = runtime ? double(cpu) * 100.0 / double(runtime) : 0.0;
    FILETIME local;
    if (!FileTimeToLocalFileTime(&creation_, &local)) local = creation_;
    if (!FileTimeToSystemTime(&local, &creationSt_)) creationSt_ = SYSTEMTIME{};
    kinetra::DurationToSystemTime(runtime, &runtimeSt_);
    kinetra::DurationToSystemTime(ToU64(kernel_), &kernelSt_);
    kinetra::DurationToSystemTime(ToU64(user_), &userSt_);
    kinetra::DurationToSystemTime(cpu, &cpuSt_);
    measured_ = TRUE;
  }
  lastTick_ = now;
  contextSwitchDelta_ = 0;
}

BOOL PD_THREADENTRY::QueryData(DWORD tid, DWORD pid) {
  KN_THREAD_SAMPLE sample;
  SampleThread(tid, pid, &sample);
  Begin(tid, pid);
  Apply(sample);
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL PD_THREADENTRY::Update(const kinetra::KN_SYSTEM_THREAD_INFORMATION* record) {
  if (!record || !IsReady()) return FALSE;
  const DWORD tid = DWORD(reinterpret_cast<ULONG_PTR>(record->ClientId.UniqueThread));
  KN_THREAD_SAMPLE sample;
  EnterCriticalSection(&lock_);
  const BOOL match = status_ == 1 && tid == tid_;
  const DWORD pid = pid_;
  LeaveCriticalSection(&lock_);
  if (!match) return FALSE;
  SampleThread(tid, pid, &sample);
  // The record's times stand for the thread's own.
  sample.opened = TRUE;
  sample.timesOK = TRUE;
  sample.creation = ToFileTime(ULONGLONG(record->CreateTime.QuadPart));
  sample.kernel = ToFileTime(ULONGLONG(record->KernelTime.QuadPart));
  sample.user = ToFileTime(ULONGLONG(record->UserTime.QuadPart));
  sample.priority = record->Priority;
  EnterCriticalSection(&lock_);
  if (status_ != 1 || tid_ != tid) {
    LeaveCriticalSection(&lock_);
    return FALSE;
  }
  const bool hadRecord = record_.ClientId.UniqueThread != nullptr;
  const ULONG prevSwitches = record_.ContextSwitches;
  Apply(sample);
  record_ = *record;
  contextSwitchDelta_ =
      hadRecord && record->ContextSwitches >= prevSwitches ? record->ContextSwitches - prevSwitches : 0;
  LeaveCriticalSection(&lock_);
  return TRUE;
}

// Getters: the value under the lock, or the empty value when not ready.
#define PD_ENTRY_GET(type, expr)        \
  type value{};                         \
  EnterCriticalSection(&lock_);         \
  if (status_ == 1) value = (expr);     \
  LeaveCriticalSection(&lock_);         \
  return value

DWORD PD_THREADENTRY::GetThreadID() { PD_ENTRY_GET(DWORD, tid_); }
DWORD PD_THREADENTRY::GetOwnerPID() { PD_ENTRY_GET(DWORD, pid_); }
int PD_THREADENTRY::GetPriority() { PD_ENTRY_GET(int, priority_); }
ULONG_PTR PD_THREADENTRY::GetStartAddress() { PD_ENTRY_GET(ULONG_PTR, startAddress_); }
DWORD PD_THREADENTRY::GetThreadLastError() { PD_ENTRY_GET(DWORD, lastError_); }
DWORD PD_THREADENTRY::GetThreadLastStatus() { PD_ENTRY_GET(DWORD, lastStatus_); }
ULONG PD_THREADENTRY::GetState() { PD_ENTRY_GET(ULONG, record_.ThreadState); }
DWORD PD_THREADENTRY::GetContextSwitchDelta() { PD_ENTRY_GET(DWORD, contextSwitchDelta_); }
double PD_THREADENTRY::GetCPUUsage() { PD_ENTRY_GET(double, cpuUsage_); }
double PD_THREADENTRY::GetAverageCPUUsage() { PD_ENTRY_GET(double, averageUsage_); }
SYSTEMTIME PD_THREADENTRY::GetKernelSystemTime() { PD_ENTRY_GET(SYSTEMTIME, kernelSt_); }
SYSTEMTIME PD_THREADENTRY::GetUserSystemTime() { PD_ENTRY_GET(SYSTEMTIME, userSt_); }
SYSTEMTIME PD_THREADENTRY::GetCPUSystemTime() { PD_ENTRY_GET(SYSTEMTIME, cpuSt_); }
SYSTEMTIME PD_THREADENTRY::GetRuntimeSystemTime() { PD_ENTRY_GET(SYSTEMTIME, runtimeSt_); }
SYSTEMTIME PD_THREADENTRY::GetCreationSystemTime() { PD_ENTRY_GET(SYSTEMTIME, creationSt_); }
FILETIME PD_THREADENTRY::GetCreationTime() { PD_ENTRY_GET(FILETIME, creation_); }
const wchar_t* PD_THREADENTRY::GetModuleName() { PD_ENTRY_GET(const wchar_t*, moduleName_); }
ULONG_PTR PD_THREADENTRY::GetModuleBaseAddress() { PD_ENTRY_GET(ULONG_PTR, moduleBase_); }
PD_THREADENTRY* PD_THREADENTRY::GetNextItem() { PD_ENTRY_GET(PD_THREADENTRY*, next_); }

#undef PD_ENTRY_GET

const wchar_t* PD_THREADENTRY::GetDisplayStr() { return status_ == 1 ? display_ : L""; }

BOOL PD_THREADENTRY::CopyDisplayStr(wchar_t* buf, DWORD cch) {
  EnterCriticalSection(&lock_);
  BOOL ok = quarl::CopyW(buf, cch, status_ == 1 ? display_ : L"");
  LeaveCriticalSection(&lock_);
  return ok;
}

BOOL PD_THREADENTRY::CopyModuleName(wchar_t* buf, DWORD cch) {
  EnterCriticalSection(&lock_);
  BOOL ok = quarl::CopyW(buf, cch, status_ == 1 ? moduleName_ : L"");
  LeaveCriticalSection(&lock_);
  return ok;
}

void PD_THREADENTRY::SetDisplayStr(const wchar_t* text) {
  EnterCriticalSection(&lock_);
  quarl::FormatW(display_, kTextChars, L"%s", text ? text : L"");
  LeaveCriticalSection(&lock_);
}

void PD_THREADENTRY::SetModuleInfo(const wchar_t* name, ULONG_PTR base) {
  EnterCriticalSection(&lock_);
  quarl::CopyW(moduleName_, kTextChars, name ? name : L"");
  moduleBase_ = base;
  LeaveCriticalSection(&lock_);
}

// ---- list ------------------------------------------------------------------

PD_THREADLIST::PD_THREADLIST()
    : symbolThread_(nullptr),
      cancel_(0),
      pid_(0),
      count_(0),
      first_(nullptr),
      symbolRunning_(0),
      status_(0),
      symbolPending_(0) {
  InitializeCriticalSection(&lock_);
  symbolsIdle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

PD_THREADLIST::~PD_THREADLIST() {
  Delete();
  if (symbolsIdle_) CloseHandle(symbolsIdle_);
  DeleteCriticalSection(&lock_);
}

BOOL PD_THREADLIST::Delete() {
  // The symbol thread checks the flag between entries and writes nothing once it
  // is raised; it is waited for however long its symbol handler takes, since it
  // may still be reading the entries.
  InterlockedExchange(&cancel_, 1);
  if (symbolThread_) {
    WaitForSingleObject(symbolThread_, INFINITE);
    CloseHandle(symbolThread_);
    symbolThread_ = nullptr;
  }
  EnterCriticalSection(&lock_);
  Release();
  pid_ = 0;
  status_ = 0;
  symbolRunning_ = 0;
  symbolPending_ = 0;
  if (symbolsIdle_) SetEvent(symbolsIdle_);
  LeaveCriticalSection(&lock_);
  InterlockedExchange(&cancel_, 0);
  return TRUE;
}

void PD_THREADLIST::Release() {
  for (PD_THREADENTRY* e = first_; e;) {
    PD_THREADENTRY* next = e->next_;
    delete e;
    e = next;
  }
  first_ = nullptr;
  count_ = 0;
}

PD_THREADENTRY* PD_THREADLIST::FindEntry(DWORD tid, const FILETIME& creation) {
  for (PD_THREADENTRY* e = first_; e; e = e->next_)
    if (e->tid_ == tid && SameCreation(e->creation_, creation)) return e;
  return nullptr;
}

BOOL PD_THREADLIST::QueryThreadList(DWORD pid) {
  if (status_ != 1 || pid != pid_) {
    Delete();
    processes_.Init();
    EnterCriticalSection(&lock_);
    status_ = 1;
    pid_ = pid;
    LeaveCriticalSection(&lock_);
  }

  std::vector<DWORD> tids;
  if (!ThreadIdsOf(pid, &tids)) return FALSE;
  // Threads are opened and read before the list is locked: the symbol thread
  // waits on the lock only for the short list work below.
  std::vector<KN_THREAD_SAMPLE> samples(tids.size());
  for (size_t i = 0; i < tids.size(); ++i) SampleThread(tids[i], pid, &samples[i]);

  bool added = false;
  EnterCriticalSection(&lock_);
  for (PD_THREADENTRY* e = first_; e; e = e->next_) e->seen_ = FALSE;
  PD_THREADENTRY* last = first_;
  while (last && last->next_) last = last->next_;
  for (size_t i = 0; i < tids.size(); ++i) {
    const KN_THREAD_SAMPLE& s = samples[i];
    PD_THREADENTRY* e = FindEntry(tids[i], s.timesOK ? s.creation : FILETIME{});
    if (e && e->seen_) e = nullptr;  // an ID listed twice
    if (!e) {
      e = new (std::nothrow) PD_THREADENTRY;
      if (!e) continue;  // not counted: the count is what the list holds
      if (last)
        last->next_ = e;
      else
        first_ = e;
      last = e;
      added = true;
    }
    e->Begin(tids[i], pid);
    e->Apply(s);
    e->seen_ = TRUE;
    LeaveCriticalSection(&e->lock_);
  }
  // Entries of threads no longer listed (ended, or their ID reused) go.
  count_ = 0;
  for (PD_THREADENTRY** link = &first_; *link;) {
    PD_THREADENTRY* e = *link;
    if (e->seen_) {
      ++count_;
      link = &e->next_;
    } else {
      *link = e->next_;
      delete e;
    }
  }
  LeaveCriticalSection(&lock_);

  if (added) StartSymbols();
  return TRUE;
}

DWORD PD_THREADLIST::GetThreadCount() { return status_ == 1 ? count_ : 0; }

PD_THREADENTRY* PD_THREADLIST::GetThread(DWORD index) {
  if (status_ != 1) return nullptr;
  EnterCriticalSection(&lock_);
  PD_THREADENTRY* e = first_;
  for (DWORD i = 0; e && i < index; ++i) e = e->next_;
  LeaveCriticalSection(&lock_);
  return e;
}

PD_THREADENTRY* PD_THREADLIST::FindThread(DWORD tid) {
  if (status_ != 1) return nullptr;
  EnterCriticalSection(&lock_);
  PD_THREADENTRY* e = first_;
  while (e && e->tid_ != tid) e = e->next_;
  LeaveCriticalSection(&lock_);
  return e;
}

BOOL PD_THREADLIST::WaitForSymbols(DWORD timeoutMs) {
  return symbolsIdle_ && WaitForSingleObject(symbolsIdle_, timeoutMs) == WAIT_OBJECT_0;
}

void PD_THREADLIST::StartSymbols() {
  EnterCriticalSection(&lock_);
  symbolPending_ = 1;
  ResetEvent(symbolsIdle_);
  const bool start = !symbolRunning_;
  symbolRunning_ = 1;
  LeaveCriticalSection(&lock_);
  // A running thread takes the new entries in another round before it ends.
  if (!start) return;
  if (symbolThread_) {
    // The previous thread has given up the running flag and only returns.
    WaitForSingleObject(symbolThread_, INFINITE);
    CloseHandle(symbolThread_);
  }
  symbolThread_ = CreateThread(nullptr, 0, LoadSymbolsThread, this, 0, nullptr);
  if (!symbolThread_) {
    EnterCriticalSection(&lock_);
    symbolRunning_ = 0;
    symbolPending_ = 0;
    SetEvent(symbolsIdle_);
    LeaveCriticalSection(&lock_);
  }
}

DWORD WINAPI PD_THREADLIST::LoadSymbolsThread(LPVOID param) {
  auto self = static_cast<PD_THREADLIST*>(param);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  for (;;) {
    EnterCriticalSection(&self->lock_);
    if (!self->symbolPending_ || self->cancel_) {
      self->symbolRunning_ = 0;
      if (!self->cancel_) SetEvent(self->symbolsIdle_);
      LeaveCriticalSection(&self->lock_);
      return 0;
    }
    self->symbolPending_ = 0;
    LeaveCriticalSection(&self->lock_);
    self->ResolveRound();
  }
}

void PD_THREADLIST::ResolveRound() {
  // The refresh may free entries at any time, so the work is done on copies of
  // the entries not yet resolved, and the results go back by ID and creation
  // time to whichever entries are still there.
  std::vector<SymbolJob> jobs;
  EnterCriticalSection(&lock_);
  const DWORD pid = pid_;
  for (PD_THREADENTRY* e = first_; e; e = e->next_) {
    if (e->resolved_) continue;
    SymbolJob job = {};
    job.tid = e->tid_;
    job.creation = e->creation_;
    job.start = e->startAddress_;
    jobs.push_back(job);
  }
  LeaveCriticalSection(&lock_);
  if (jobs.empty()) return;

  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!ResolveWithSymbols(process, jobs, &cancel_) && !cancel_) ResolveWithModules(pid, jobs);
  if (process) CloseHandle(process);

  EnterCriticalSection(&lock_);
  if (!cancel_ && pid == pid_) {
    for (const SymbolJob& job : jobs) {
      PD_THREADENTRY* e = FindEntry(job.tid, job.creation);
      if (!e) continue;
      if (job.moduleOK) e->SetModuleInfo(job.module, job.moduleBase);
      if (job.display[0]) e->SetDisplayStr(job.display);
      // An entry without a start address yet is looked at again by a later round.
      if (job.start) e->resolved_ = TRUE;
    }
  }
  LeaveCriticalSection(&lock_);
}
