#include "kinetra/processlist.h"

#include <algorithm>
#include <new>

#include "kinetra/internal/snapshot.h"
#include "kinetra/internal/winhelpers.h"
#include "kinetra/library.h"
#include "kinetra/perfsource.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"

namespace {

FILETIME FileTimeOf(LONGLONG v) { return FILETIME{DWORD(ULONGLONG(v)), DWORD(ULONGLONG(v) >> 32)}; }

void FillSample(const kinetra::KN_SYSTEM_PROCESS_INFORMATION& r, kinetra::KN_TASK_SAMPLE* s) {
  *s = {};
  s->io.ReadOperationCount = ULONGLONG(r.ReadOperationCount.QuadPart);
  s->io.WriteOperationCount = ULONGLONG(r.WriteOperationCount.QuadPart);
  s->io.OtherOperationCount = ULONGLONG(r.OtherOperationCount.QuadPart);
  s->io.ReadTransferCount = ULONGLONG(r.ReadTransferCount.QuadPart);
  s->io.WriteTransferCount = ULONGLONG(r.WriteTransferCount.QuadPart);
  s->io.OtherTransferCount = ULONGLONG(r.OtherTransferCount.QuadPart);
  s->memory.cb = sizeof s->memory;
  s->memory.PageFaultCount = r.PageFaultCount;
  s->memory.PeakWorkingSetSize = r.PeakWorkingSetSize;
  s->memory.WorkingSetSize = r.WorkingSetSize;
  s->memory.QuotaPeakPagedPoolUsage = r.QuotaPeakPagedPoolUsage;
  s->memory.QuotaPagedPoolUsage = r.QuotaPagedPoolUsage;
  s->memory.QuotaPeakNonPagedPoolUsage = r.QuotaPeakNonPagedPoolUsage;
  s->memory.QuotaNonPagedPoolUsage = r.QuotaNonPagedPoolUsage;
  s->memory.PagefileUsage = r.PagefileUsage;
  s->memory.PeakPagefileUsage = r.PeakPagefileUsage;
  s->timesOK = r.CreateTime.QuadPart != 0;
  s->creation = FileTimeOf(r.CreateTime.QuadPart);
  s->kernel = FileTimeOf(r.KernelTime.QuadPart);
  s->user = FileTimeOf(r.UserTime.QuadPart);
}

// Room for a few more, so a machine that starts processes one by one does not
// reallocate at every pass.
int GrownCapacity(int count) { return count + count / 4 + 16; }

template <typename T>
BOOL Grow(T** array, int* capacity, int used, int count) {
  if (count <= *capacity) return TRUE;
  int wanted = GrownCapacity(count);
  T* grown = static_cast<T*>(HeapAlloc(GetProcessHeap(), 0, SIZE_T(wanted) * sizeof(T)));
  if (!grown) return FALSE;
  if (*array) {
    if (used > 0) memcpy(grown, *array, SIZE_T(used) * sizeof(T));
    HeapFree(GetProcessHeap(), 0, *array);
  }
  *array = grown;
  *capacity = wanted;
  return TRUE;
}

template <typename T>
void FreeArray(T*& array) {
  if (array) HeapFree(GetProcessHeap(), 0, array);
  array = nullptr;
}

}  // namespace

// ---- snapshot table ------------------------------------------------------------

TL_PROCESSNULLLIST::~TL_PROCESSNULLLIST() { FreeArray(entries_); }

BOOL TL_PROCESSNULLLIST::Reserve(int count) {
  // The old entries are of the last snapshot; nothing is kept across a rebuild.
  return Grow(&entries_, &capacity_, 0, count);
}

BOOL TL_PROCESSNULLLIST::Create() {
  kinetra::SNAPSHOT_BUFFER snapshot = {};
  BOOL ok = kinetra::TakeProcessSnapshot(&snapshot) && CreateFrom(snapshot);
  if (!ok) count_ = 0;
  kinetra::FreeProcessSnapshot(&snapshot);
  return ok;
}

BOOL TL_PROCESSNULLLIST::CreateFrom(const kinetra::SNAPSHOT_BUFFER& snapshot) {
  using kinetra::SnapshotWalker;
  count_ = 0;
  truncated_ = FALSE;
  if (!snapshot.data || snapshot.size == 0) return FALSE;
  int records = 0;
  for (SnapshotWalker w(snapshot); w.Current(); w.Next())
    if (SnapshotWalker::Pid(w.Current()) != 0) ++records;
  // Without memory for all of them the table keeps the first ones, and says so.
  if (!Reserve(records)) truncated_ = TRUE;
  wchar_t name[260];
  for (SnapshotWalker w(snapshot); w.Current(); w.Next()) {
    const kinetra::KN_SYSTEM_PROCESS_INFORMATION* r = w.Current();
    // The idle process by its PID: Wine's snapshot has none, and skipping a
    // record by position would hide a real process.
    if (SnapshotWalker::Pid(r) == 0) continue;
    if (count_ >= capacity_) {
      truncated_ = TRUE;
      break;
    }
    TL_PROCESSNULLENTRY& e = entries_[count_++];
    e.pid = SnapshotWalker::Pid(r);
    e.parentPid = SnapshotWalker::ParentPid(r);
    e.createTime = ULONGLONG(r->CreateTime.QuadPart);
    e.basePriority = r->BasePriority;
    FillSample(*r, &e.sample);
    kinetra::CopyImageName(snapshot, r, name, 260);
    const wchar_t* file = name;
    for (const wchar_t* p = name; *p; ++p)
      if (*p == L'\\' || *p == L'/') file = p + 1;
    quarl::CopyW(e.imageName, 256, file);
  }
  return TRUE;
}

int TL_PROCESSNULLLIST::SearchForPID(DWORD pid) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].pid == pid) return i;
  return -1;
}

// ---- live list ---------------------------------------------------------------

namespace {

using kinetra::_TASKDATADYNAMIC;
using kinetra::_TASKDATASTATIC;

constexpr SYSTEMTIME kNoTime = {};

ULONGLONG ToU64(const FILETIME& ft) { return ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }

bool HasLowerCase(const wchar_t* s) {
  for (; *s; ++s)
    if (IsCharLowerW(*s)) return true;
  return false;
}

// Sorts by PID, the first of equal PIDs in front.
template <typename Slot>
void SortByPid(Slot* slots, int count) {
  std::sort(slots, slots + count,
            [](const Slot& x, const Slot& y) { return x.pid != y.pid ? x.pid < y.pid : x.index < y.index; });
}

template <typename Slot>
int FindPid(const Slot* slots, int count, DWORD pid) {
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (slots[mid].pid < pid)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count && slots[lo].pid == pid ? slots[lo].index : -1;
}

constexpr DWORD kDestroyedPid = 0xDEADDEAD;

bool TickPassed(DWORD deadline) { return LONG(kinetra::Ticks() - deadline) > 0; }

// The source keeps each process open from refresh to refresh: asking through it
// costs one call instead of an open, the question and a close.
DWORD AskPriorityClass(kinetra::KN_LOADGAUGESOURCE* source, DWORD pid) {
  if (auto seam = kinetra::GetTestSeams()->priorityClass) return seam(pid);
  if (source) return source->GetProcessPriorityClass(pid);
  HANDLE h = kinetra::OpenProcessForQuery(pid);
  if (!h) return 0;
  DWORD cls = GetPriorityClass(h);
  CloseHandle(h);
  return cls;
}

// A 16 x 16 icon of nothing, for the place of the generic icon when the shell
// gives none: entry 0 must exist, or every other index would be off by one.
HICON BlankIcon() {
  BYTE andMask[16 * 16 / 8];
  BYTE xorMask[16 * 16 / 8] = {};
  memset(andMask, 0xFF, sizeof andMask);
  return CreateIcon(nullptr, 16, 16, 1, 1, andMask, xorMask);
}

}  // namespace

class TL_PROCESSLIST::ReadGuard {
 public:
  explicit ReadGuard(TL_PROCESSLIST* list) : list_(list), ok_(list->WaitForReadOK()) {}
  ~ReadGuard() {
    if (ok_) list_->ReadDone();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  explicit operator bool() const { return ok_ != FALSE; }

 private:
  TL_PROCESSLIST* list_;
  BOOL ok_;
};

TL_PROCESSLIST::TL_PROCESSLIST()
    : items_(nullptr),
      capacity_(0),
      count_(0),
      snapshot_{},
      haveSnapshot_(FALSE),
      source_(nullptr),
      byPid_(nullptr),
      byPidCapacity_(0),
      byPidValid_(FALSE),
      have_(nullptr),
      haveCapacity_(0),
      imageList_(nullptr),
      deferIcons_(FALSE),
      thread_(nullptr),
      threadId_(0),
      stopEvent_(nullptr),
      interval_(0),
      alive_(0),
      initOK_(0),
      readOnly_(0),
      truncated_(FALSE),
      retiredNow_(nullptr),
      retiredPrev_(nullptr),
      freeIcons_(nullptr),
      freeIconCount_(0),
      freeIconCapacity_(0),
      generation_(1),
      treeGeneration_(0),
      passNo_(0) {
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&passLock_);
}

TL_PROCESSLIST::~TL_PROCESSLIST() {
  StopDataThread();
  for (int i = 0; i < count_; ++i) DestroyItem(items_[i]);
  count_ = 0;
  FreeRetired(retiredNow_);
  FreeRetired(retiredPrev_);
  FreeArray(items_);
  FreeArray(byPid_);
  FreeArray(have_);
  FreeArray(freeIcons_);
  kinetra::FreeProcessSnapshot(&snapshot_);
  if (imageList_) ImageList_Destroy(imageList_);
  if (stopEvent_) CloseHandle(stopEvent_);
  DeleteCriticalSection(&passLock_);
  DeleteCriticalSection(&lock_);
}

int TL_PROCESSLIST::Init() {
  if (initOK_) return 0;
  InterlockedExchange(&alive_, 1);
  if (!source_) source_ = kinetra::GetGlobalLoadGaugeSourcePtr();
  if (!imageList_) {
    // 32-bit colour with alpha from Vista on; older systems draw it wrongly.
    UINT depth = LOBYTE(LOWORD(GetVersion())) >= 6 ? ILC_COLOR32 : ILC_COLOR24;
    imageList_ = ImageList_Create(16, 16, depth | ILC_MASK, 256, 256);
    if (imageList_) {
      ImageList_SetBkColor(imageList_, RGB(255, 255, 255));
      auto genericSeam = kinetra::GetTestSeams()->genericProgramIcon;
      HICON generic = genericSeam ? genericSeam(FALSE) : kinetra::GetGenericProgramIcon(FALSE);
      if (!generic || ImageList_AddIcon(imageList_, generic) != 0) {
        // Entry 0 must be there, or every index is off; a blank one will do.
        ImageList_RemoveAll(imageList_);
        HICON blank = BlankIcon();
        if (blank) {
          ImageList_AddIcon(imageList_, blank);
          DestroyIcon(blank);
        }
      }
    }
  }
  // Without an image list the rows show no icons; the list itself only needs
  // the snapshot.
  BOOL ok = UpdateProcessList();
  if (ok) {
    InterlockedExchange(&initOK_, 1);
  } else {
    InterlockedExchange(&initOK_, 0);
    InterlockedExchange(&alive_, 0);
  }
  return 0;
}

BOOL TL_PROCESSLIST::IsInitOK() const { return alive_ ? TRUE : initOK_ ? TRUE : FALSE; }

BOOL TL_PROCESSLIST::Update() {
  EnterCriticalSection(&passLock_);
  // Without a snapshot the pass has nothing to go by: the items stay as they
  // were, and the caller learns that the list did not move.
  BOOL ok = UpdateProcessList();
  if (ok) {
    UpdateDynamicData();
    UpdateStaticData(kinetra::Ticks() + kStaticBudgetMs);
  }
  LeaveCriticalSection(&passLock_);
  return ok;
}

BOOL TL_PROCESSLIST::CreateNullList() {
  EnterCriticalSection(&passLock_);
  byPidValid_ = FALSE;
  haveSnapshot_ = kinetra::TakeProcessSnapshot(&snapshot_) && table_.CreateFrom(snapshot_);
  truncated_ = table_.IsTruncated();
  BOOL ok = haveSnapshot_;
  LeaveCriticalSection(&passLock_);
  return ok;
}

BOOL TL_PROCESSLIST::Reserve(int count) { return Grow(&items_, &capacity_, count_, count); }

BOOL TL_PROCESSLIST::ReserveSlots(PIDSLOT** slots, int* capacity, int count) {
  return Grow(slots, capacity, 0, count);
}

BOOL TL_PROCESSLIST::UpdateProcessList() {
  if (!IsInitOK()) return FALSE;
  EnterCriticalSection(&passLock_);
  if (!CreateNullList()) {
    LeaveCriticalSection(&passLock_);
    return FALSE;
  }
  // The source's refresh of this pass: from the same snapshot, so a row's
  // counters and its CPU, memory and object figures belong to one moment.
  if (source_) source_->UpdateFrom(snapshot_);
  const int entries = table_.GetItemCount();
  if (!ReserveSlots(&byPid_, &byPidCapacity_, entries) || !ReserveSlots(&have_, &haveCapacity_, count_) ||
      !WaitForWriteOK()) {
    LeaveCriticalSection(&passLock_);
    return FALSE;
  }
  // Items removed two passes ago can no longer be held by a reader.
  FreeRetired(retiredPrev_);
  retiredPrev_ = retiredNow_;
  retiredNow_ = nullptr;

  for (int e = 0; e < entries; ++e) byPid_[e] = {table_.GetItemPID(e), e};
  SortByPid(byPid_, entries);
  byPidValid_ = TRUE;

  // Removal: items whose process is gone, or whose PID now names a process that
  // started at another time, leave; the others keep their order.
  bool changed = false;
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    TL_PROCESSDATA* item = items_[i];
    int e = FindPid(byPid_, entries, item->pid);
    bool same = e >= 0;
    if (same) {
      ULONGLONG t = table_.GetItemCreateTime(e);
      same = !t || !item->createTime || t == item->createTime;
    }
    if (same) {
      items_[kept++] = item;
    } else {
      item->nextRetired = retiredNow_;
      retiredNow_ = item;
      changed = true;
    }
  }
  for (int i = kept; i < count_; ++i) items_[i] = nullptr;
  count_ = kept;

  // Addition, in table order, of every process no item stands for.
  for (int i = 0; i < count_; ++i) have_[i] = {items_[i]->pid, i};
  SortByPid(have_, count_);
  const int known = count_;
  for (int e = 0; e < entries; ++e) {
    if (FindPid(have_, known, table_.GetItemPID(e)) >= 0) continue;
    if (AppendItem(table_.GetItemPID(e), table_.GetItemParentPID(e), table_.GetItemImageName(e),
                   table_.GetItemCreateTime(e)))
      changed = true;
    else
      truncated_ = TRUE;  // no memory for this one: the list says it is short
  }
  if (changed) ++generation_;
  WriteDone();
  LeaveCriticalSection(&passLock_);
  return TRUE;
}

// Called with the array's lock held.
BOOL TL_PROCESSLIST::AppendItem(DWORD pid, DWORD parentPid, const wchar_t* name, ULONGLONG createTime) {
  if (!Reserve(count_ + 1)) return FALSE;
  TL_PROCESSDATA* item = new (std::nothrow) TL_PROCESSDATA;
  if (!item) return FALSE;
  item->pid = pid;
  item->parentPid = parentPid;
  item->createTime = createTime;
  quarl::CopyW(item->imageName, 256, name ? name : L"");
  // Names written all in capitals (SMSS.EXE) read better in lower case.
  if (!HasLowerCase(item->imageName)) CharLowerBuffW(item->imageName, DWORD(wcslen(item->imageName)));
  items_[count_++] = item;
  return TRUE;
}

void TL_PROCESSLIST::FreeRetired(TL_PROCESSDATA*& list) {
  while (list) {
    TL_PROCESSDATA* next = list->nextRetired;
    DestroyItem(list);
    list = next;
  }
}

void TL_PROCESSLIST::DestroyItem(TL_PROCESSDATA* item) {
  // An entry that cannot be remembered for reuse is merely not reused.
  if (item->imageListIndex > 0 && Grow(&freeIcons_, &freeIconCapacity_, freeIconCount_, freeIconCount_ + 1))
    freeIcons_[freeIconCount_++] = item->imageListIndex;
  // Marked, so that a reader who kept a pointer for longer than the list
  // promises reads an item that is plainly dead rather than a stale process.
  item->pid = kDestroyedPid;
  quarl::CopyW(item->imageName, 256, L"~destroyed~");
  delete item;  // the records' destructors release icons, graph and lock
}

int TL_PROCESSLIST::AddIcon(HICON icon) {
  if (!imageList_) return -1;
  while (freeIconCount_ > 0) {
    int at = freeIcons_[--freeIconCount_];
    if (ImageList_ReplaceIcon(imageList_, at, icon) == at) return at;
  }
  return ImageList_AddIcon(imageList_, icon);
}

void TL_PROCESSLIST::AddItemIcon(TL_PROCESSDATA* item) {
  if (item->imageListIndex != 0) return;
  HICON small = item->staticData.GetIconSmall();
  if (!small || small == item->iconRefused) return;
  int at = AddIcon(small);
  if (at > 0)
    item->imageListIndex = at;
  else
    item->iconRefused = small;
}

BOOL TL_PROCESSLIST::UpdateImageList() {
  if (!deferIcons_ || !imageList_) return FALSE;
  // A pass that runs now will be followed by a refresh that calls again; the
  // drawing thread does not wait for it.
  if (!TryEnterCriticalSection(&passLock_)) return FALSE;
  BOOL changed = FALSE;
  for (int i = 0; i < count_; ++i) {
    TL_PROCESSDATA* item = items_[i];
    int before = item->imageListIndex;
    AddItemIcon(item);
    if (item->imageListIndex != before) changed = TRUE;
  }
  LeaveCriticalSection(&passLock_);
  return changed;
}

void TL_PROCESSLIST::PriorityChanged(DWORD pid) {
  ReadGuard g(this);
  if (!g) return;
  for (int i = 0; i < count_; ++i)
    if (items_[i]->pid == pid) InterlockedExchange(&items_[i]->priorityStale, 1);
}

BOOL TL_PROCESSLIST::PriorityDue(TL_PROCESSDATA* item, const kinetra::KN_TASK_SAMPLE* known, LONG basePriority) {
  if (!item->priorityAskedOnce) return TRUE;
  if (InterlockedExchange(&item->priorityStale, 0)) return TRUE;
  // The snapshot's base priority follows the class (whatever numbers a system
  // gives it): a change there is a change of class.
  if (known && basePriority != item->basePriority) return TRUE;
  return passNo_ - item->priorityAsked >= PriorityPasses();
}

int TL_PROCESSLIST::TableIndexOf(const TL_PROCESSDATA* item, int* next) const {
  // Items and table mostly run in the same order: the entry after the last one
  // found is tried first, then the pass's sorted table.
  const int entries = table_.GetItemCount();
  int e = *next < entries && table_.GetItemPID(*next) == item->pid ? *next : -1;
  if (e < 0) e = byPidValid_ ? FindPid(byPid_, entries, item->pid) : table_.SearchForPID(item->pid);
  if (e >= 0) *next = e + 1;
  return e;
}

BOOL TL_PROCESSLIST::UpdateDynamicData() {
  EnterCriticalSection(&passLock_);
  ++passNo_;
  // Only a pass changes the array, and passes are serialised: no lock needed to
  // walk it here. Readers may see a refresh half done, as the records allow.
  // The snapshot of this pass already carries the counters and times, and the
  // source was refreshed from it: the process is opened only for its priority
  // class, and only when that is due.
  int next = 0;
  bool creationLearned = false;
  for (int i = 0; i < count_; ++i) {
    TL_PROCESSDATA* item = items_[i];
    int e = haveSnapshot_ ? TableIndexOf(item, &next) : -1;
    const kinetra::KN_TASK_SAMPLE* known =
        e >= 0 && table_.GetItemCreateTime(e) == item->createTime ? table_.GetItemSample(e) : nullptr;
    LONG basePriority = known ? table_.GetItemBasePriority(e) : item->basePriority;
    if (PriorityDue(item, known, basePriority)) {
      item->priorityClass = AskPriorityClass(source_, item->pid);
      item->basePriority = basePriority;
      // The first questions are spread over the passes, so that later ones
      // come for a share of the items each pass rather than all at once.
      item->priorityAsked = item->priorityAskedOnce ? passNo_ : passNo_ - DWORD(i) % PriorityPasses();
      item->priorityAskedOnce = TRUE;
    }
    kinetra::KN_TASK_SOURCE_FIGURES figures = {};
    if (source_) source_->GetProcessFigures(item->pid, &figures);
    kinetra::KN_TASK_INPUT input = {known, &figures, item->priorityClass, TRUE};
    BOOL timesBefore = item->dynamicData.IsProcessTimesOK();
    item->dynamicData.QueryProcessDataFrom(item->pid, input);
    // Items without a creation time from the snapshot take the one the process
    // gave for the parents' age test.
    if (!item->createTime && timesBefore != item->dynamicData.IsProcessTimesOK()) creationLearned = true;
  }
  if (creationLearned) {
    EnterCriticalSection(&lock_);
    ++generation_;
    LeaveCriticalSection(&lock_);
  }
  LeaveCriticalSection(&passLock_);
  return TRUE;
}

BOOL TL_PROCESSLIST::UpdateStaticData(DWORD deadline) {
  EnterCriticalSection(&passLock_);
  // Newest items last: they get their static data first.
  for (int i = count_ - 1; i >= 0; --i) {
    TL_PROCESSDATA* item = items_[i];
    const _TASKDATADYNAMIC& dyn = item->dynamicData;
    const FILETIME* creation = dyn.IsProcessTimesOK() ? dyn.GetCreationLPFileTime() : nullptr;
    item->staticData.QueryProcessDataEx(item->pid, item->parentPid, creation);
    if (!deferIcons_) AddItemIcon(item);
    if (TickPassed(deadline)) break;
  }
  LeaveCriticalSection(&passLock_);
  return TRUE;
}

// ---- collector ---------------------------------------------------------------

DWORD WINAPI TL_PROCESSLIST::CollectorMain(LPVOID self) {
  TL_PROCESSLIST* list = static_cast<TL_PROCESSLIST*>(self);
  do {
    list->Update();
  } while (WaitForSingleObject(list->stopEvent_, list->GetUpdateInterval()) == WAIT_TIMEOUT);
  return 0;
}

BOOL TL_PROCESSLIST::StartDataThread() {
  if (thread_) return FALSE;
  if (!stopEvent_) stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent_) return FALSE;
  ResetEvent(stopEvent_);
  thread_ = CreateThread(nullptr, 0, CollectorMain, this, 0, &threadId_);
  return thread_ != nullptr;
}

BOOL TL_PROCESSLIST::StopDataThread() {
  if (!thread_) return TRUE;
  SetEvent(stopEvent_);
  // The pass in progress ends first: the thread is never cut off mid-change.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
  return TRUE;
}

BOOL TL_PROCESSLIST::SetUpdateInterval(DWORD ms) {
  interval_ = ms;
  return TRUE;
}

// ---- lock --------------------------------------------------------------------

BOOL TL_PROCESSLIST::SetReadOnly(BOOL readOnly) {
  InterlockedExchange(&readOnly_, readOnly ? 1 : 0);
  return TRUE;
}

BOOL TL_PROCESSLIST::WaitForReadOK() {
  if (!IsInitOK()) return FALSE;
  for (int i = 0;; ++i) {
    if (!readOnly_ && TryEnterCriticalSection(&lock_)) return TRUE;
    if (i == kWaitTries) return FALSE;
    Sleep(1);
  }
}

BOOL TL_PROCESSLIST::WaitForWriteOK() {
  if (!IsInitOK()) return FALSE;
  for (int i = 0;; ++i) {
    if (TryEnterCriticalSection(&lock_)) return TRUE;
    if (i == kWaitTries) return FALSE;
    Sleep(1);
  }
}

void TL_PROCESSLIST::ReadDone() { LeaveCriticalSection(&lock_); }
void TL_PROCESSLIST::WriteDone() { LeaveCriticalSection(&lock_); }

// ---- look-ups and tree order ---------------------------------------------------

TL_PROCESSDATA* TL_PROCESSLIST::ItemNoLock(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  return items_[index];
}

int TL_PROCESSLIST::GetItemByPIDNoLock(DWORD pid) const {
  for (int i = 0; i < count_; ++i)
    if (items_[i]->pid == pid) return i;
  return -1;
}

int TL_PROCESSLIST::GetItemByPID(DWORD pid) {
  ReadGuard g(this);
  return g ? GetItemByPIDNoLock(pid) : -1;
}

int TL_PROCESSLIST::GetItemCount() {
  ReadGuard g(this);
  return g ? count_ : 0;
}

BOOL TL_PROCESSLIST::TryGetItemCount(int* count) {
  ReadGuard g(this);
  if (!g) return FALSE;
  *count = count_;
  return TRUE;
}

BOOL TL_PROCESSLIST::CreationOf(const TL_PROCESSDATA* item, ULONGLONG* created) {
  // The snapshot's creation time is the process's own; where the snapshot gave
  // none, the one the process gave when it was opened.
  if (item->createTime) {
    *created = item->createTime;
    return TRUE;
  }
  const _TASKDATADYNAMIC& dyn = item->dynamicData;
  if (!dyn.IsProcessTimesOK()) return FALSE;
  *created = ToU64(*dyn.GetCreationLPFileTime());
  return TRUE;
}

DWORD TL_PROCESSLIST::GetItemParentPIDNoLock(int index) const {
  const TL_PROCESSDATA* item = ItemNoLock(index);
  if (!item) return 0;
  ULONGLONG own, parent;
  if (!CreationOf(item, &own)) return item->parentPid;
  int p = GetItemByPIDNoLock(item->parentPid);
  if (p < 0 || !CreationOf(items_[p], &parent)) return item->parentPid;
  // Only a parent created after its child proves that the PID was reused by a
  // younger process. Equal times are a real parent: older systems advance the
  // creation time only once per clock tick, so a child started within its
  // parent's first tick has the parent's time.
  return parent <= own ? item->parentPid : kinetra::kNoParent;
}

const kinetra::KN_PROCESSTREE* TL_PROCESSLIST::TreeNoLock() {
  if (treeGeneration_ == generation_) return &tree_;
  kinetra::KN_TREENODE* nodes =
      static_cast<kinetra::KN_TREENODE*>(HeapAlloc(GetProcessHeap(), 0, (count_ + 1) * sizeof(kinetra::KN_TREENODE)));
  if (!nodes) return nullptr;
  // First by PID only, to find each parent without a search per item.
  for (int i = 0; i < count_; ++i) nodes[i] = {items_[i]->pid, items_[i]->parentPid};
  BOOL ok = tree_.Build(nodes, DWORD(count_));
  if (ok) {
    for (int i = 0; i < count_; ++i) {
      ULONGLONG own, parent;
      LONG p = tree_.IndexOf(items_[i]->parentPid);
      if (p >= 0 && CreationOf(items_[i], &own) && CreationOf(items_[p], &parent) && parent > own)
        nodes[i].parent = kinetra::kNoParent;
    }
    ok = tree_.Build(nodes, DWORD(count_));
  }
  HeapFree(GetProcessHeap(), 0, nodes);
  if (!ok) {
    treeGeneration_ = 0;
    return nullptr;
  }
  treeGeneration_ = generation_;
  return &tree_;
}

int TL_PROCESSLIST::GetItemParentCount(int index, int depth) {
  ReadGuard g(this);
  if (!g || depth < 0 || depth > 12 || !ItemNoLock(index)) return 0;
  const kinetra::KN_PROCESSTREE* tree = TreeNoLock();
  if (!tree) return 0;
  int d = int(tree->Depth(DWORD(index)));
  return d > 13 - depth ? 13 - depth : d;
}

double TL_PROCESSLIST::GetItemTreePos(int index, int depth) {
  ReadGuard g(this);
  if (!g || depth < 0 || depth > 15 || !ItemNoLock(index)) return 0.0;
  const kinetra::KN_PROCESSTREE* tree = TreeNoLock();
  return tree ? tree->Key(DWORD(index)) : 0.0;
}

// ---- accessors -----------------------------------------------------------------

#define TL_ITEM_ACCESSOR(Type, Name, fail, expr)              \
  Type TL_PROCESSLIST::Name##NoLock(int index) const {      \
    const TL_PROCESSDATA* item = ItemNoLock(index);         \
    if (!item) return fail;                                 \
    return expr;                                            \
  }                                                         \
  Type TL_PROCESSLIST::Name(int index) {                    \
    ReadGuard g(this);                                      \
    return g ? Name##NoLock(index) : fail;                  \
  }

TL_ITEM_ACCESSOR(DWORD, GetItemPID, 0, item->pid)
TL_ITEM_ACCESSOR(ULONGLONG, GetItemCreateTime, 0, item->createTime)
TL_ITEM_ACCESSOR(const wchar_t*, GetItemImageName, nullptr, item->imageName)
TL_ITEM_ACCESSOR(const wchar_t*, GetItemPathName, nullptr, item->staticData.GetPathName())
TL_ITEM_ACCESSOR(const wchar_t*, GetItemInfoCompanyName, nullptr, item->staticData.GetInfoCompanyName())
TL_ITEM_ACCESSOR(const wchar_t*, GetItemInfoCopyright, nullptr, item->staticData.GetInfoCopyright())
TL_ITEM_ACCESSOR(const wchar_t*, GetItemInfoDescription, nullptr, item->staticData.GetInfoDescription())
TL_ITEM_ACCESSOR(const wchar_t*, GetItemInfoFileVersion, nullptr, item->staticData.GetInfoFileVersion())
TL_ITEM_ACCESSOR(const wchar_t*, GetItemInfoProductName, nullptr, item->staticData.GetInfoProductName())
TL_ITEM_ACCESSOR(DWORD, GetItemCPUUsage, 0, item->dynamicData.GetCPUUsage())
TL_ITEM_ACCESSOR(ULONGLONG, GetItemRAMUsage, 0, item->dynamicData.GetRAMUsage())
TL_ITEM_ACCESSOR(DWORD, GetItemHandleCount, 0, item->dynamicData.GetHandleCount())
TL_ITEM_ACCESSOR(DWORD, GetItemProcessPriority, 0, item->dynamicData.GetProcessPriority())
TL_ITEM_ACCESSOR(DWORD, GetItemUserObjectCount, 0, item->dynamicData.GetUserObjectCount())
TL_ITEM_ACCESSOR(DWORD, GetItemGDIObjectCount, 0, item->dynamicData.GetGDIObjectCount())
TL_ITEM_ACCESSOR(BOOL, GetItemProcessTimesOK, FALSE, item->dynamicData.IsProcessTimesOK())
TL_ITEM_ACCESSOR(SYSTEMTIME, GetItemRuntime, kNoTime, item->dynamicData.IsClassReady() ? item->dynamicData.GetRuntime() : kNoTime)
TL_ITEM_ACCESSOR(SYSTEMTIME, GetItemKernelTime, kNoTime,
                 item->dynamicData.IsClassReady() ? item->dynamicData.GetKernelTime() : kNoTime)
TL_ITEM_ACCESSOR(SYSTEMTIME, GetItemUserTime, kNoTime, item->dynamicData.IsClassReady() ? item->dynamicData.GetUserTime() : kNoTime)
TL_ITEM_ACCESSOR(SYSTEMTIME, GetItemCreationTime, kNoTime,
                 item->dynamicData.IsClassReady() ? item->dynamicData.GetCreationTime() : kNoTime)
TL_ITEM_ACCESSOR(_TASKDATASTATIC*, GetItemStaticData, nullptr, const_cast<_TASKDATASTATIC*>(&item->staticData))
TL_ITEM_ACCESSOR(_TASKDATADYNAMIC*, GetItemDynamicData, nullptr, const_cast<_TASKDATADYNAMIC*>(&item->dynamicData))

#undef TL_ITEM_ACCESSOR

DWORD TL_PROCESSLIST::GetItemParentPID(int index) {
  ReadGuard g(this);
  return g ? GetItemParentPIDNoLock(index) : 0;
}

const wchar_t* TL_PROCESSLIST::GetItemDisplayName(int index) {
  ReadGuard g(this);
  const TL_PROCESSDATA* item = g ? ItemNoLock(index) : nullptr;
  if (!item) return nullptr;
  const wchar_t* description = item->staticData.GetInfoDescription();
  size_t n = description ? wcslen(description) : 0;
  return n >= 1 && n <= 127 ? description : item->imageName;
}

int TL_PROCESSLIST::GetItemImageListIndex(int index) {
  ReadGuard g(this);
  const TL_PROCESSDATA* item = g ? ItemNoLock(index) : nullptr;
  return item ? item->imageListIndex : 0;
}

HICON TL_PROCESSLIST::GetItemIcon(int index) {
  ReadGuard g(this);
  const TL_PROCESSDATA* item = g ? ItemNoLock(index) : nullptr;
  if (!item) return nullptr;
  HICON icon = item->staticData.GetIcon();
  return icon ? icon : kinetra::GetGenericProgramIcon(TRUE);
}

HICON TL_PROCESSLIST::GetItemIconSmall(int index) {
  ReadGuard g(this);
  const TL_PROCESSDATA* item = g ? ItemNoLock(index) : nullptr;
  if (!item) return nullptr;
  HICON icon = item->staticData.GetIconSmall();
  return icon ? icon : kinetra::GetGenericProgramIcon(FALSE);
}
