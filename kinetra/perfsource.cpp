#include "kinetra/perfsource.h"

#include <cstring>
#include <initializer_list>

#include "kinetra/internal/snapshot.h"
#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/base/once.h"
#include "quarl/base/strfmt.h"

namespace kinetra {
namespace {

constexpr DWORD kDefaultUpdate = 250;
constexpr DWORD kDefaultFast = 100;
constexpr ULONG kProcessorFallbackBytes = 2048;
// A driver that has not handed over a snapshot for this many update intervals
// is taken to have stopped: the getters refresh lazily again.
constexpr DWORD kDriverLapse = 2;

DWORD Saturate32(ULONGLONG v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(v); }

DWORD Percent(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 100) return 100;
  return DWORD(v);
}

// 100 - available x 100 / total, truncated; 0 while the total is unknown.
DWORD InUsePercent(DWORDLONG available, DWORDLONG total) {
  if (total == 0) return 0;
  return Percent(100.0 - double(available) * 100.0 / double(total));
}

ULONGLONG Abs(ULONGLONG a, ULONGLONG b) { return a > b ? a - b : b - a; }

template <typename T>
BOOL QueryFixed(PFN_NtQuerySystemInformation query, ULONG infoClass, T* out) {
  ULONG len = 0;
  return query && query(infoClass, out, sizeof(T), &len) == kStatusSuccess;
}

KN_LOADGAUGESOURCE g_source;
volatile LONG g_sourceOnce;

}  // namespace

KN_LOADGAUGESOURCE* GetGlobalLoadGaugeSourcePtr() {
  // Initialised on first use rather than at attach: Init calls into other
  // libraries, which is not safe under the loader lock.
  quarl::RunOnce(&g_sourceOnce, [] { g_source.Init(); });
  // A start the system refused (its basic figures could not be read) is tried
  // again by later callers: one failed query must not leave the program
  // without figures for good.
  if (!g_source.IsReady()) {
    static SRWLOCK retry = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&retry);
    g_source.Init();
    ReleaseSRWLockExclusive(&retry);
  }
  return &g_source;
}

KN_LOADGAUGESOURCE::KN_LOADGAUGESOURCE()
    : memory_{},
      guard_(0),
      updateInterval_(0),
      fastInterval_(0),
      lastFast_(0),
      lastFull_(0),
      lastFed_(0),
      haveFast_(FALSE),
      haveFull_(FALSE),
      fed_(FALSE),
      ready_(FALSE),
      entries_{},
      dataLock_{},
      refreshLock_{},
      ownSnapshot_{},
      basic_{},
      system_{},
      cpus_(nullptr),
      cpusNext_(nullptr),
      cpuCapacity_(0),
      current_{},
      previous_{},
      spare_{},
      prevTime_(0),
      prevIdle_(0),
      prevSystemSum_(0),
      cpuTotal_(0),
      cpuSystem_(0),
      findHint_(0),
      sidCache_{},
      sidCacheUsed_(0),
      sidCacheNext_(0) {}

KN_LOADGAUGESOURCE::~KN_LOADGAUGESOURCE() {
  if (!ready_) return;
  CloseKept(current_);
  CloseKept(previous_);
  HANDLE heap = GetProcessHeap();
  for (void* p : {static_cast<void*>(current_.data), static_cast<void*>(previous_.data),
                  static_cast<void*>(spare_.data), static_cast<void*>(cpus_), static_cast<void*>(cpusNext_)})
    if (p) HeapFree(heap, 0, p);
  FreeProcessSnapshot(&ownSnapshot_);
  DeleteCriticalSection(&dataLock_);
  DeleteCriticalSection(&refreshLock_);
}

BOOL KN_LOADGAUGESOURCE::Init() {
  if (ready_) return TRUE;
  graph_.Init(180000, 500, 4);
  for (DWORD reg = 0; reg < 4; ++reg) graph_.SetScaleMax(100, reg);
  updateInterval_ = kDefaultUpdate;
  fastInterval_ = kDefaultFast;
  PFN_NtQuerySystemInformation query = SystemQuery();
  if (!query) return FALSE;
  BindSnapshotEntries(&entries_);
  if (!QueryFixed(query, kSystemBasicInformation, &basic_)) return FALSE;
  // Room for every processor the system reports, asked once: the processors
  // of a running system do not change.
  ULONG procBytes = 0;
  query(kSystemProcessorPerformanceInformation, nullptr, 0, &procBytes);
  if (procBytes == 0) procBytes = kProcessorFallbackBytes;
  DWORD capacity = DWORD(procBytes / sizeof *cpus_);
  if (capacity < basic_.NumberOfProcessors) capacity = basic_.NumberOfProcessors;
  if (capacity == 0) capacity = 1;
  HANDLE heap = GetProcessHeap();
  cpus_ = static_cast<KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION*>(
      HeapAlloc(heap, HEAP_ZERO_MEMORY, capacity * sizeof *cpus_));
  cpusNext_ = static_cast<KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION*>(
      HeapAlloc(heap, HEAP_ZERO_MEMORY, capacity * sizeof *cpus_));
  if (!cpus_ || !cpusNext_) {
    if (cpus_) HeapFree(heap, 0, cpus_);
    if (cpusNext_) HeapFree(heap, 0, cpusNext_);
    cpus_ = cpusNext_ = nullptr;
    return FALSE;
  }
  cpuCapacity_ = capacity;
  system_.cpus = cpus_;
  system_.cpuCapacity = capacity;
  InitializeCriticalSection(&dataLock_);
  InitializeCriticalSection(&refreshLock_);
  ready_ = TRUE;
  return TRUE;
}

BOOL KN_LOADGAUGESOURCE::SetUpdateInterval(DWORD updateMs, DWORD fastMs) {
  updateInterval_ = updateMs;
  fastInterval_ = fastInterval_ == 0 ? updateMs * 10 / 25 : fastMs;
  return TRUE;
}

DWORD KN_LOADGAUGESOURCE::GetUpdateInterval() const { return updateInterval_ ? updateInterval_ : kDefaultUpdate; }
DWORD KN_LOADGAUGESOURCE::GetHPUpdateInterval() const { return fastInterval_ ? fastInterval_ : kDefaultFast; }

DWORD KN_LOADGAUGESOURCE::Ticks() const {
  auto ticks = GetTestSeams()->ticks;
  return ticks ? ticks() : GetTickCount();
}

BOOL KN_LOADGAUGESOURCE::UpdateIfDue() {
  if (!ready_) return TRUE;
  // Raised by whoever refreshes; a caller meanwhile (a nested call from the fast
  // update, or another thread) reads the data that is there.
  if (InterlockedCompareExchange(&guard_, 1, 0) != 0) return TRUE;
  if (!haveFast_ || Ticks() - lastFast_ > GetHPUpdateInterval()) UpdateHighPerf();
  // Measured from the start of the last refresh, so a caller paced at exactly
  // the interval finds each one due. While a driver hands over its snapshots,
  // those are the refreshes: one of our own would be a second snapshot.
  const DWORD now = Ticks();
  const bool driven = fed_ && now - lastFed_ <= kDriverLapse * GetUpdateInterval();
  if (!driven && (!haveFull_ || now - lastFull_ >= GetUpdateInterval())) Update();
  InterlockedExchange(&guard_, 0);
  return TRUE;
}

BOOL KN_LOADGAUGESOURCE::UpdateHighPerf() {
  if (!ready_) return TRUE;
  lastFast_ = Ticks();
  haveFast_ = TRUE;
  MEMORYSTATUSEX ms = {};
  ms.dwLength = sizeof ms;
  static_assert(sizeof(MEMORYSTATUSEX) == 64);
  auto memoryStatus = GetTestSeams()->memoryStatus;
  BOOL ok = memoryStatus ? memoryStatus(&ms) : GlobalMemoryStatusEx(&ms);
  EnterCriticalSection(&dataLock_);
  if (ok) memory_ = ms;
  LeaveCriticalSection(&dataLock_);
  UpdateIfDue();

  DWORD now = Ticks();
  EnterCriticalSection(&dataLock_);
  double total = cpuTotal_;
  ms = memory_;
  LeaveCriticalSection(&dataLock_);
  graph_.SetDataPoint(Percent(total), now, 0);
  graph_.SetDataPoint(InUsePercent(ms.ullAvailPhys, ms.ullTotalPhys), now, 1);
  graph_.SetDataPoint(InUsePercent(ms.ullAvailPageFile, ms.ullTotalPageFile), now, 2);
  UpdateIfDue();
  EnterCriticalSection(&dataLock_);
  double system = cpuSystem_;
  LeaveCriticalSection(&dataLock_);
  graph_.SetDataPoint(Percent(system), now, 3);
  lastFast_ = Ticks();
  return TRUE;
}

void KN_LOADGAUGESOURCE::LookUpAccount(const BYTE* sid, DWORD sidLength, wchar_t* name, size_t cch) {
  // Account lookups ask the security authority; a handful of accounts own all
  // processes, so their names are remembered by SID.
  for (DWORD i = 0; i < sidCacheUsed_; ++i) {
    if (sidCache_[i].sidLength == sidLength && memcmp(sidCache_[i].sid, sid, sidLength) == 0) {
      quarl::CopyW(name, cch, sidCache_[i].name);
      return;
    }
  }
  wchar_t account[260] = L"";
  wchar_t domain[260];
  DWORD accountCch = 260, domainCch = 260;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, const_cast<BYTE*>(sid), account, &accountCch, domain, &domainCch, &use)) {
    quarl::CopyW(name, cch, L"");
    return;
  }
  if (sidLength <= sizeof sidCache_[0].sid) {
    SID_NAME& slot = sidCache_[sidCacheUsed_ < 16 ? sidCacheUsed_++ : (sidCacheNext_++ % 16)];
    memcpy(slot.sid, sid, sidLength);
    slot.sidLength = sidLength;
    quarl::CopyW(slot.name, 260, account);
  }
  quarl::CopyW(name, cch, account);
}

void KN_LOADGAUGESOURCE::FillExtras(DWORD pid, const wchar_t* knownUser, HANDLE* kept, KN_PROCESS_EXTRAS* out) {
  memset(out, 0, sizeof *out);
  // A known name stays even when the process cannot be opened this time.
  if (knownUser) quarl::CopyW(out->userName, 260, knownUser);
  if (auto extras = GetTestSeams()->processExtras) {
    KN_PROCESS_EXTRAS got = {};
    if (extras(pid, &got)) {
      if (!knownUser) quarl::CopyW(out->userName, 260, got.userName);
      out->userObjects = got.userObjects;
      out->gdiObjects = got.gdiObjects;
      out->io = got.io;
    }
    return;
  }
  if (pid == 0) return;
  // Opened once and kept while the process runs: a steady refresh opens and
  // closes nothing.
  HANDLE process = *kept;
  if (!process) process = OpenProcessForQuery(pid);
  if (!process) return;
  // The token's user gives the same account name that impersonating the token
  // and asking for the user name would, without changing this thread's identity.
  HANDLE token = nullptr;
  if (!knownUser && OpenProcessToken(process, TOKEN_QUERY, &token)) {
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
      PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
      if (IsValidSid(sid)) LookUpAccount(static_cast<BYTE*>(sid), GetLengthSid(sid), out->userName, 260);
    }
    CloseHandle(token);
  }
  if (entries_.GetGuiResources) {
    out->userObjects = entries_.GetGuiResources(process, GR_USEROBJECTS);
    out->gdiObjects = entries_.GetGuiResources(process, GR_GDIOBJECTS);
  }
  *kept = process;
}

void KN_LOADGAUGESOURCE::CloseKept(RECORDS& records) {
  for (DWORD i = 0; i < records.count; ++i) {
    if (records.data[i].process) CloseHandle(records.data[i].process);
    records.data[i].process = nullptr;
  }
}

BOOL KN_LOADGAUGESOURCE::Update() {
  if (!ready_) return TRUE;
  EnterCriticalSection(&refreshLock_);
  lastFull_ = Ticks();
  haveFull_ = TRUE;
  // A failed snapshot skips the refresh; the previous data stays.
  if (TakeProcessSnapshot(&ownSnapshot_)) RefreshFrom(ownSnapshot_);
  LeaveCriticalSection(&refreshLock_);
  return TRUE;
}

BOOL KN_LOADGAUGESOURCE::UpdateFrom(const SNAPSHOT_BUFFER& snapshot) {
  if (!ready_) return FALSE;
  EnterCriticalSection(&refreshLock_);
  lastFull_ = lastFed_ = Ticks();
  haveFull_ = fed_ = TRUE;
  BOOL ok = RefreshFrom(snapshot);
  LeaveCriticalSection(&refreshLock_);
  return ok;
}

BOOL KN_LOADGAUGESOURCE::RefreshFrom(const SNAPSHOT_BUFFER& snap) {
  // Everything is asked into local buffers first; a failing query leaves the
  // data of the last good refresh untouched.
  KN_SYSTEM_SAMPLE sample = {};
  sample.cpus = cpusNext_;
  sample.cpuCapacity = cpuCapacity_;
  if (!ReadSystemSample(SystemQuery(), &sample)) return FALSE;

  DWORD n = DWORD(BYTE(basic_.NumberOfProcessors));
  if (n == 0) n = 1;
  DWORD summed = sample.cpuCount < n ? sample.cpuCount : n;
  LONGLONG systemSum = 0, processorIdle = 0;
  for (DWORD i = 0; i < summed; ++i) {
    systemSum += sample.cpus[i].KernelTime.QuadPart + sample.cpus[i].DpcTime.QuadPart +
                 sample.cpus[i].InterruptTime.QuadPart;
    processorIdle += sample.cpus[i].IdleTime.QuadPart;
  }

  DWORD count = 0;
  for (SnapshotWalker w(snap); w.Current(); w.Next()) ++count;
  if (count > spare_.capacity) {
    // Room for some growth, so a machine that starts a few processes does not
    // reallocate at every refresh. Getters never read the spare.
    DWORD capacity = count + count / 4 + 16;
    auto* grown =
        static_cast<KN_PROCESSPERFDATA*>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(KN_PROCESSPERFDATA)));
    if (!grown) return FALSE;
    if (spare_.data) HeapFree(GetProcessHeap(), 0, spare_.data);
    spare_ = RECORDS{grown, 0, capacity};
  }
  KN_PROCESSPERFDATA* records = spare_.data;
  memset(records, 0, count * sizeof *records);

  // Wine's snapshot has no idle process; the processors' idle times add up to
  // the same figure.
  LONGLONG idle = processorIdle;
  for (SnapshotWalker w(snap); w.Current(); w.Next()) {
    if (SnapshotWalker::Pid(w.Current()) == 0) {
      idle = w.Current()->KernelTime.QuadPart;
      break;
    }
  }
  LONGLONG now = sample.time.CurrentTime.QuadPart;
  double elapsed = prevTime_ != 0 && now > prevTime_ ? double(now - prevTime_) : 0.0;
  double cpuTotal = cpuTotal_, cpuSystem = cpuSystem_;
  if (elapsed > 0) {
    cpuTotal = 100.0 - TimeShare(double(idle - prevIdle_), elapsed, n);
    cpuSystem = 100.0 - TimeShare(double(systemSum - prevSystemSum_), elapsed, n);
  }

  // The current array is the previous one for this refresh; only refreshes
  // change the arrays, and they are serialised.
  const KN_PROCESSPERFDATA* prev = current_.data;
  DWORD prevCount = current_.count;
  DWORD i = 0, hint = 0;
  for (SnapshotWalker w(snap); w.Current() && i < count; w.Next(), ++i) {
    const KN_SYSTEM_PROCESS_INFORMATION* r = w.Current();
    KN_PROCESSPERFDATA& d = records[i];
    if (CopyImageName(snap, r, d.imageName, 260) == 0) quarl::CopyW(d.imageName, 260, L"System Idle Process");
    d.pid = SnapshotWalker::Pid(r);
    d.createTime = r->CreateTime.QuadPart;
    // The record of the same process: same PID and same creation time. A PID
    // that a younger process took over starts from nothing.
    const KN_PROCESSPERFDATA* before = nullptr;
    for (DWORD k = 0; k < prevCount; ++k) {
      DWORD at = (hint + k) % prevCount;
      if (prev[at].pid == d.pid) {
        if (prev[at].createTime == d.createTime) before = &prev[at];
        hint = at + 1;
        break;
      }
    }
    ULONGLONG kernel = ULONGLONG(r->KernelTime.QuadPart), user = ULONGLONG(r->UserTime.QuadPart);
    d.cpuTime = kernel + user;
    // Within one refresh the snapshot and the clock are read a moment apart, so
    // a busy process can come out a little over 100: it is limited.
    if (before && elapsed > 0 && d.cpuTime > before->cpuTime)
      d.cpuUsage = TimeShare(double(d.cpuTime - before->cpuTime), elapsed, n);
    d.workingSet = r->WorkingSetSize;
    d.peakWorkingSet = r->PeakWorkingSetSize;
    d.pageFaults = r->PageFaultCount;
    d.virtualSize = r->VirtualSize;
    d.pagedPool = r->QuotaPagedPoolUsage;
    d.nonPagedPool = r->QuotaNonPagedPoolUsage;
    d.basePriority = r->BasePriority;
    d.handleCount = r->HandleCount;
    d.threadCount = r->NumberOfThreads;
    d.sessionId = r->SessionId;
    d.privateBytes = r->PrivatePageCount;
    if (before) {
      d.workingSetDelta = SIZE_T(Abs(d.workingSet, before->workingSet));
      d.pageFaultDelta = DWORD(Abs(d.pageFaults, before->pageFaults));
    }
    // Only the very same process (PID and creation time, when the system gives
    // one) hands its name and its handle on. A process that has ended but is
    // still listed (it has no threads left) is not held open by us.
    const bool same = before && d.createTime != 0;
    const bool named = same && before->userName[0];
    if (same && r->NumberOfThreads != 0) {
      d.process = before->process;
      const_cast<KN_PROCESSPERFDATA*>(before)->process = nullptr;
    }
    KN_PROCESS_EXTRAS extras;
    if (r->NumberOfThreads != 0) {
      FillExtras(d.pid, named ? before->userName : nullptr, &d.process, &extras);
    } else {
      memset(&extras, 0, sizeof extras);
      if (named) quarl::CopyW(extras.userName, 260, before->userName);
    }
    quarl::CopyW(d.userName, 260, extras.userName);
    d.userObjects = extras.userObjects;
    d.gdiObjects = extras.gdiObjects;
    // The snapshot carries the same I/O counters the process would give.
    if (GetTestSeams()->processExtras) {
      d.io = extras.io;
    } else {
      d.io.ReadOperationCount = ULONGLONG(r->ReadOperationCount.QuadPart);
      d.io.WriteOperationCount = ULONGLONG(r->WriteOperationCount.QuadPart);
      d.io.OtherOperationCount = ULONGLONG(r->OtherOperationCount.QuadPart);
      d.io.ReadTransferCount = ULONGLONG(r->ReadTransferCount.QuadPart);
      d.io.WriteTransferCount = ULONGLONG(r->WriteTransferCount.QuadPart);
      d.io.OtherTransferCount = ULONGLONG(r->OtherTransferCount.QuadPart);
    }
    d.userTime = user;
    d.kernelTime = kernel;
  }
  prevTime_ = now;
  prevIdle_ = idle;
  prevSystemSum_ = systemSum;

  EnterCriticalSection(&dataLock_);
  KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION* swap = cpus_;
  cpus_ = cpusNext_;
  cpusNext_ = swap;
  system_ = sample;
  cpuTotal_ = cpuTotal;
  cpuSystem_ = cpuSystem;
  spare_.count = i;
  RECORDS done = spare_;
  spare_ = previous_;
  previous_ = current_;
  current_ = done;
  LeaveCriticalSection(&dataLock_);
  // What the new array did not take over belongs to processes that are gone.
  CloseKept(previous_);
  return TRUE;
}

DWORD KN_LOADGAUGESOURCE::FindLocked(DWORD pid) const {
  DWORD count = current_.count;
  DWORD hint = DWORD(findHint_);
  for (DWORD k = 0; k < count; ++k) {
    DWORD at = (hint + k) % count;
    if (current_.data[at].pid == pid) {
      InterlockedExchange(&findHint_, LONG(at));
      return at;
    }
  }
  return count;
}

DWORD KN_LOADGAUGESOURCE::GetProcessPerfDataID(DWORD pid) {
  UpdateIfDue();
  if (!ready_) return 0;
  EnterCriticalSection(&dataLock_);
  DWORD at = FindLocked(pid);
  LeaveCriticalSection(&dataLock_);
  return at;
}

template <typename T, typename F>
T KN_LOADGAUGESOURCE::ReadRecord(DWORD pid, F field) {
  UpdateIfDue();
  if (!ready_) return T();
  EnterCriticalSection(&dataLock_);
  DWORD at = FindLocked(pid);
  T value = at < current_.count ? T(field(current_.data[at])) : T();
  LeaveCriticalSection(&dataLock_);
  return value;
}

template <typename T, typename F>
T KN_LOADGAUGESOURCE::ReadSystem(F field) {
  UpdateIfDue();
  if (!ready_) return T();
  EnterCriticalSection(&dataLock_);
  T value = T(field());
  LeaveCriticalSection(&dataLock_);
  return value;
}

using R = const KN_PROCESSPERFDATA&;

DWORD KN_LOADGAUGESOURCE::GetProcessCPUUsage(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.cpuUsage > 0 ? Saturate32(ULONGLONG(r.cpuUsage)) : 0; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetProcessCPUTime(DWORD pid) {
  return ReadRecord<ULONGLONG>(pid, [](R r) { return r.cpuTime; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessWorkingSetSize(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.workingSet); });
}
ULONGLONG KN_LOADGAUGESOURCE::GetProcessWorkingSetSize64(DWORD pid) {
  return ReadRecord<ULONGLONG>(pid, [](R r) { return ULONGLONG(r.workingSet); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessRAMUsage(DWORD pid) { return GetProcessWorkingSetSize(pid); }
DWORD KN_LOADGAUGESOURCE::GetProcessPeakWorkingSizeBytes(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.peakWorkingSet); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessWorkingSetSizeDelta(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.workingSetDelta); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessPageFaultCount(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.pageFaults; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessPageFaultCountDelta(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.pageFaultDelta; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessVirtualMemorySize(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.virtualSize); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessPagedPoolUsagePages(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.pagedPool); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessNonPagedPoolUsagePages(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.nonPagedPool); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessHandleCount(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.handleCount; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessThreadCount(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.threadCount; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessUSERObjectCount(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.userObjects; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessGDIObjectCount(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.gdiObjects; });
}
DWORD KN_LOADGAUGESOURCE::GetProcessPrivateBytes(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return Saturate32(r.privateBytes); });
}
ULONGLONG KN_LOADGAUGESOURCE::GetProcessPrivateBytes64(DWORD pid) {
  return ReadRecord<ULONGLONG>(pid, [](R r) { return ULONGLONG(r.privateBytes); });
}
DWORD KN_LOADGAUGESOURCE::GetProcessSessionID(DWORD pid) {
  return ReadRecord<DWORD>(pid, [](R r) { return r.sessionId; });
}

BOOL KN_LOADGAUGESOURCE::GetProcessUsername(DWORD pid, wchar_t* buf, DWORD cch) {
  UpdateIfDue();
  if (!ready_) return FALSE;
  EnterCriticalSection(&dataLock_);
  DWORD at = FindLocked(pid);
  BOOL found = at < current_.count;
  if (found) quarl::CopyW(buf, cch, current_.data[at].userName);
  LeaveCriticalSection(&dataLock_);
  return found;
}

BOOL KN_LOADGAUGESOURCE::GetProcessFigures(DWORD pid, KN_TASK_SOURCE_FIGURES* out) {
  *out = {};
  UpdateIfDue();
  if (!ready_) return FALSE;
  EnterCriticalSection(&dataLock_);
  DWORD at = FindLocked(pid);
  BOOL found = at < current_.count;
  if (found) {
    const KN_PROCESSPERFDATA& r = current_.data[at];
    out->cpuUsage = r.cpuUsage > 0 ? Saturate32(ULONGLONG(r.cpuUsage)) : 0;
    out->ramUsage = r.workingSet;
    out->privateBytes = r.privateBytes;
    out->handleCount = r.handleCount;
    out->gdiObjects = r.gdiObjects;
    out->userObjects = r.userObjects;
  }
  LeaveCriticalSection(&dataLock_);
  return found;
}

DWORD KN_LOADGAUGESOURCE::GetProcessPriorityClass(DWORD pid) {
  if (ready_) {
    // The kept handle is closed only by a refresh, which this lock keeps out.
    EnterCriticalSection(&refreshLock_);
    DWORD at = FindLocked(pid);
    HANDLE kept = at < current_.count ? current_.data[at].process : nullptr;
    DWORD cls = kept ? GetPriorityClass(kept) : 0;
    LeaveCriticalSection(&refreshLock_);
    if (cls) return cls;
  }
  HANDLE h = OpenProcessForQuery(pid);
  if (!h) return 0;
  DWORD cls = GetPriorityClass(h);
  CloseHandle(h);
  return cls;
}

DWORD KN_LOADGAUGESOURCE::GetSystemProcessorUsage() {
  return ReadSystem<DWORD>([this] { return Percent(cpuTotal_); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemProcessorSystemUsage() {
  return ReadSystem<DWORD>([this] { return Percent(cpuSystem_); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemProcessCount() {
  return ReadSystem<DWORD>([this] { return current_.count; });
}
DWORD KN_LOADGAUGESOURCE::GetSystemThreadCount() {
  return ReadSystem<DWORD>([this] {
    ULONGLONG sum = 0;
    for (DWORD i = 0; i < current_.count; ++i) sum += current_.data[i].threadCount;
    return Saturate32(sum);
  });
}

ULONGLONG KN_LOADGAUGESOURCE::PagesToKB(ULONGLONG pages) const { return pages * (basic_.PageSize / 1024); }

DWORD KN_LOADGAUGESOURCE::GetSystemCommitChargeTotalKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.CommittedPages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemCommitChargeLimitKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.CommitLimit)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemCommitChargePeakKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.PeakCommitment)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemKernelMemoryPagedKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.PagedPoolPages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemKernelMemoryNonPagedKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.NonPagedPoolPages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemKernelMemoryTotalKB() {
  return ReadSystem<DWORD>(
      [this] { return Saturate32(PagesToKB(ULONGLONG(system_.perf.PagedPoolPages) + system_.perf.NonPagedPoolPages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemPhysicalMemoryTotalKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(basic_.NumberOfPhysicalPages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemPhysicalMemoryAvailableKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(PagesToKB(system_.perf.AvailablePages)); });
}
DWORD KN_LOADGAUGESOURCE::GetSystemPhysicalMemorySystemCacheKB() {
  return ReadSystem<DWORD>([this] { return Saturate32(system_.cache.CurrentSize / 1024); });
}

ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPhysicalTotal() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullTotalPhys; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPhysicalAvailable() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullAvailPhys; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPhysicalUsage() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullTotalPhys - memory_.ullAvailPhys; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPagefileTotal() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullTotalPageFile; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPagefileAvailable() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullAvailPageFile; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPagefileUsage() {
  return ReadSystem<ULONGLONG>([this] { return memory_.ullTotalPageFile - memory_.ullAvailPageFile; });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPhysicalPercentUsed() {
  return ReadSystem<ULONGLONG>([this] {
    ULONGLONG t = memory_.ullTotalPhys;
    return t ? (t - memory_.ullAvailPhys) * 100 / t : 0;
  });
}
ULONGLONG KN_LOADGAUGESOURCE::GetMemoryPagefilePercentUsed() {
  return ReadSystem<ULONGLONG>([this] {
    ULONGLONG t = memory_.ullTotalPageFile;
    return t ? (t - memory_.ullAvailPageFile) * 100 / t : 0;
  });
}

}  // namespace kinetra
