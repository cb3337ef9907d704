// The live process list and the flat table of running processes each of its
// passes is built from.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "kinetra/kinetraapi.h"
#include "kinetra/ntapi.h"
#include "kinetra/proctree.h"
#include "kinetra/taskdata.h"

namespace kinetra {
class KN_LOADGAUGESOURCE;
}

struct TL_PROCESSNULLENTRY {
  wchar_t imageName[256];  // the file-name part of the image name
  DWORD pid;
  DWORD parentPid;         // 0xFFFFFFFF when the snapshot does not know it
  ULONGLONG createTime;    // UTC, 100 ns; tells a reused PID from the process before
  LONG basePriority;       // as the snapshot reports it; changes with the priority class
  // The counters and times the snapshot carries, as the dynamic record takes
  // them, so a pass need not open every process; valid when createTime is set.
  kinetra::KN_TASK_SAMPLE sample;
};

// One native snapshot as a flat table, idle process left out, snapshot order.
// Every process of the snapshot has an entry, however many there are.
class KINETRA_API TL_PROCESSNULLLIST {
 public:
  TL_PROCESSNULLLIST() : entries_(nullptr), count_(0), capacity_(0), truncated_(FALSE) {}
  ~TL_PROCESSNULLLIST();
  TL_PROCESSNULLLIST(const TL_PROCESSNULLLIST&) = delete;
  TL_PROCESSNULLLIST& operator=(const TL_PROCESSNULLLIST&) = delete;

  // Rebuilds the table from a fresh snapshot; false only when no snapshot could
  // be taken (the table is then empty).
  BOOL Create();
  // Rebuilds the table from a snapshot the caller took; false when it holds none.
  BOOL CreateFrom(const kinetra::SNAPSHOT_BUFFER& snapshot);
  int GetItemCount() const { return count_; }
  // No bounds checks: callers pass indices below the count.
  DWORD GetItemPID(int index) const { return entries_[index].pid; }
  DWORD GetItemParentPID(int index) const { return entries_[index].parentPid; }
  const wchar_t* GetItemImageName(int index) const { return entries_[index].imageName; }
  ULONGLONG GetItemCreateTime(int index) const { return entries_[index].createTime; }
  LONG GetItemBasePriority(int index) const { return entries_[index].basePriority; }
  // Null when the snapshot gave no times for the process (it must be opened).
  const kinetra::KN_TASK_SAMPLE* GetItemSample(int index) const {
    return entries_[index].createTime ? &entries_[index].sample : nullptr;
  }
  int SearchForPID(DWORD pid) const;
  // True when there was no memory for every process of the last snapshot: the
  // table then holds the first ones.
  BOOL IsTruncated() const { return truncated_; }

 private:
  BOOL Reserve(int count);

  TL_PROCESSNULLENTRY* entries_;  // on the heap, grown as the machine needs
  int count_;
  int capacity_;
  BOOL truncated_;
};

// One process of the live list. Items live on the heap and only their pointers
// move: the records own a lock, icons and a graph, so an item is never copied.
struct KINETRA_API TL_PROCESSDATA {
  TL_PROCESSDATA() = default;
  TL_PROCESSDATA(const TL_PROCESSDATA&) = delete;
  TL_PROCESSDATA& operator=(const TL_PROCESSDATA&) = delete;

  DWORD pid = 0;
  DWORD parentPid = 0;   // as the snapshot reports it
  wchar_t imageName[256] = {};
  int imageListIndex = 0;  // 0 (the generic icon) until the item's own icon was added
  // An icon the image list would not take: asked again only for another one, not
  // at every refresh.
  HICON iconRefused = nullptr;
  ULONGLONG createTime = 0;  // from the snapshot (UTC, 100 ns); 0 when it gave none
  kinetra::_TASKDATASTATIC staticData;
  kinetra::_TASKDATADYNAMIC dynamicData;
  TL_PROCESSDATA* nextRetired = nullptr;
  // The priority class, owned here: asked of the process on the item's first
  // pass, again when the snapshot's base priority moves (it moves with the
  // class) or a command changed it, and otherwise every few passes.
  DWORD priorityClass = 0;     // as last asked; 0 when the process could not be asked
  DWORD priorityAsked = 0;     // pass number of the last question
  LONG basePriority = 0;       // the snapshot's, when the class was last asked
  BOOL priorityAskedOnce = FALSE;
  volatile LONG priorityStale = 0;  // a command changed the class: ask at the next pass
};

// The live list of running processes, brought up to date in passes (by Update on
// the caller's thread or by the list's own collector thread, never both at once).
//
// One pass takes one snapshot of the system's processes, and everything the pass
// learns comes from it: the items that leave and join, each item's counters and
// times, and the performance source's refresh (the list hands the snapshot on),
// whose CPU usage, memory and object counts the items then take.
//
// Readers on other threads go through the accessors, which take the list's lock
// for up to about 100 ms (then they give their failure value). Texts and record
// pointers an accessor returns point into the item; an item that leaves the list
// is kept, untouched, until the end of the pass after the one that removed it,
// and only then destroyed (icons, graph, locks). So a pointer stays readable for
// at least one whole pass after it was taken; readers copy values out before that.
//
// The object itself is small (the items and tables are on the heap) and holds as
// many processes as the machine runs.
class KINETRA_API TL_PROCESSLIST {
 public:
  static constexpr DWORD kDefaultInterval = 250;  // ms between collector passes
  static constexpr DWORD kStaticBudgetMs = 1000;  // static-data work per pass
  static constexpr int kWaitTries = 100;          // 1 ms apart
  // The priority class is the one figure the snapshot does not carry; asking the
  // process costs three server calls, so, unless the snapshot shows a change, it
  // is asked again only every this many passes, and no more often than every
  // this many milliseconds at a fast rate.
  static constexpr DWORD kPriorityPasses = 8;
  static constexpr DWORD kPriorityRecheckMs = 2000;

  TL_PROCESSLIST();
  ~TL_PROCESSLIST();
  TL_PROCESSLIST(const TL_PROCESSLIST&) = delete;
  TL_PROCESSLIST& operator=(const TL_PROCESSLIST&) = delete;

  // The performance source the passes refresh and take their figures from; the
  // library's global one unless set (before Init).
  void SetPerfSource(kinetra::KN_LOADGAUGESOURCE* source) { source_ = source; }
  // When set (before Init), passes leave the image list alone and only note the
  // icons to add; the thread that draws from the image list adds them with
  // UpdateImageList, so the list is never changed while it is being drawn.
  void SetDeferredIcons(BOOL deferred) { deferIcons_ = deferred; }

  // Creates the image list and takes the first pass; always 0: callers see success
  // through a nonzero item count.
  int Init();
  // One pass on the caller's thread; false when no snapshot could be taken (the
  // list then stays as it was).
  BOOL Update();
  BOOL UpdateProcessList();
  BOOL UpdateDynamicData();
  BOOL UpdateStaticData(DWORD deadline);
  BOOL CreateNullList();
  // True when there was no memory for every process of the last snapshot.
  BOOL IsTruncated() const { return truncated_; }
  // Adds the icons that passes noted (deferred icons only); call it on the thread
  // that draws from the image list. True when an item's image changed.
  BOOL UpdateImageList();
  // A command changed the priority class of that process: the next pass asks it.
  void PriorityChanged(DWORD pid);

  BOOL StartDataThread();
  // Asks the collector to end and waits for the end of its pass; true.
  BOOL StopDataThread();
  BOOL ReadRequestPending() { return StartDataThread(); }
  BOOL ReadRequestCompleted() { return StopDataThread(); }
  DWORD GetUpdateInterval() const { return interval_ ? interval_ : kDefaultInterval; }
  // The passes between two questions for one item's priority class.
  DWORD PriorityPasses() const {
    DWORD byTime = kPriorityRecheckMs / GetUpdateInterval();
    return byTime > kPriorityPasses ? byTime : kPriorityPasses;
  }
  BOOL SetUpdateInterval(DWORD ms);
  HIMAGELIST GetImageList() const { return imageList_; }
  // While set, readers wait (and time out).
  BOOL SetReadOnly(BOOL readOnly);
  // A reader that takes many related values (a whole table of rows) holds passes
  // off meanwhile, so that none changes the list between two of its getters:
  // HoldPasses waits for a running pass, TryHoldPasses does not.
  void HoldPasses() { EnterCriticalSection(&passLock_); }
  BOOL TryHoldPasses() { return TryEnterCriticalSection(&passLock_); }
  void ReleasePasses() { LeaveCriticalSection(&passLock_); }

  // Index of the first item with that PID; -1 when none or when the list cannot
  // be read in time.
  int GetItemByPID(DWORD pid);
  // 0 when the list cannot be read in time (or is empty); see TryGetItemCount.
  int GetItemCount();
  // The count, false (count untouched) when the list cannot be read in time: a
  // reader that must tell "no processes" from "not readable now" asks this.
  BOOL TryGetItemCount(int* count);
  // Tree depth and tree sort key; callers pass depth 0.
  int GetItemParentCount(int index, int depth);
  double GetItemTreePos(int index, int depth);

  DWORD GetItemPID(int index);
  DWORD GetItemParentPID(int index);  // after the age test
  // The snapshot's creation time of the process (UTC, 100 ns); 0 when unknown.
  ULONGLONG GetItemCreateTime(int index);
  const wchar_t* GetItemImageName(int index);
  const wchar_t* GetItemDisplayName(int index);
  const wchar_t* GetItemPathName(int index);
  const wchar_t* GetItemInfoCompanyName(int index);
  const wchar_t* GetItemInfoCopyright(int index);
  const wchar_t* GetItemInfoDescription(int index);
  const wchar_t* GetItemInfoFileVersion(int index);
  const wchar_t* GetItemInfoProductName(int index);
  DWORD GetItemCPUUsage(int index);
  ULONGLONG GetItemRAMUsage(int index);
  DWORD GetItemHandleCount(int index);
  DWORD GetItemProcessPriority(int index);
  DWORD GetItemUserObjectCount(int index);
  DWORD GetItemGDIObjectCount(int index);
  BOOL GetItemProcessTimesOK(int index);
  SYSTEMTIME GetItemRuntime(int index);
  SYSTEMTIME GetItemKernelTime(int index);
  SYSTEMTIME GetItemUserTime(int index);
  SYSTEMTIME GetItemCreationTime(int index);
  kinetra::_TASKDATASTATIC* GetItemStaticData(int index);
  kinetra::_TASKDATADYNAMIC* GetItemDynamicData(int index);
  int GetItemImageListIndex(int index);
  HICON GetItemIcon(int index);
  HICON GetItemIconSmall(int index);

 private:
  class ReadGuard;
  struct PIDSLOT {
    DWORD pid;
    int index;
  };
  static DWORD WINAPI CollectorMain(LPVOID self);

  BOOL WaitForReadOK();
  BOOL WaitForWriteOK();
  void ReadDone();
  void WriteDone();
  BOOL IsInitOK() const;
  BOOL Reserve(int count);
  BOOL ReserveSlots(PIDSLOT** slots, int* capacity, int count);
  BOOL AppendItem(DWORD pid, DWORD parentPid, const wchar_t* name, ULONGLONG createTime);
  void FreeRetired(TL_PROCESSDATA*& list);
  void DestroyItem(TL_PROCESSDATA* item);
  int AddIcon(HICON icon);
  void AddItemIcon(TL_PROCESSDATA* item);
  BOOL PriorityDue(TL_PROCESSDATA* item, const kinetra::KN_TASK_SAMPLE* known, LONG basePriority);
  const kinetra::KN_PROCESSTREE* TreeNoLock();
  TL_PROCESSDATA* ItemNoLock(int index) const;
  int TableIndexOf(const TL_PROCESSDATA* item, int* next) const;
  static BOOL CreationOf(const TL_PROCESSDATA* item, ULONGLONG* created);

  int GetItemByPIDNoLock(DWORD pid) const;
  DWORD GetItemPIDNoLock(int index) const;
  DWORD GetItemParentPIDNoLock(int index) const;
  ULONGLONG GetItemCreateTimeNoLock(int index) const;
  const wchar_t* GetItemImageNameNoLock(int index) const;
  const wchar_t* GetItemPathNameNoLock(int index) const;
  const wchar_t* GetItemInfoCompanyNameNoLock(int index) const;
  const wchar_t* GetItemInfoCopyrightNoLock(int index) const;
  const wchar_t* GetItemInfoDescriptionNoLock(int index) const;
  const wchar_t* GetItemInfoFileVersionNoLock(int index) const;
  const wchar_t* GetItemInfoProductNameNoLock(int index) const;
  DWORD GetItemCPUUsageNoLock(int index) const;
  ULONGLONG GetItemRAMUsageNoLock(int index) const;
  DWORD GetItemHandleCountNoLock(int index) const;
  DWORD GetItemProcessPriorityNoLock(int index) const;
  DWORD GetItemUserObjectCountNoLock(int index) const;
  DWORD GetItemGDIObjectCountNoLock(int index) const;
  BOOL GetItemProcessTimesOKNoLock(int index) const;
  SYSTEMTIME GetItemRuntimeNoLock(int index) const;
  SYSTEMTIME GetItemKernelTimeNoLock(int index) const;
  SYSTEMTIME GetItemUserTimeNoLock(int index) const;
  SYSTEMTIME GetItemCreationTimeNoLock(int index) const;
  kinetra::_TASKDATASTATIC* GetItemStaticDataNoLock(int index) const;
  kinetra::_TASKDATADYNAMIC* GetItemDynamicDataNoLock(int index) const;

  TL_PROCESSDATA** items_;  // count_ of capacity_ used; grown, never shrunk
  int capacity_;
  int count_;
  TL_PROCESSNULLLIST table_;
  kinetra::SNAPSHOT_BUFFER snapshot_;  // the pass's, kept for the next one
  BOOL haveSnapshot_;  // snapshot_ holds the snapshot table_ was built from
  kinetra::KN_LOADGAUGESOURCE* source_;
  // The pass's look-up tables, kept so a steady pass allocates nothing: the
  // snapshot's entries and the items, each sorted by PID.
  PIDSLOT* byPid_;
  int byPidCapacity_;
  BOOL byPidValid_;  // byPid_ is sorted for the table as it is
  PIDSLOT* have_;
  int haveCapacity_;
  HIMAGELIST imageList_;
  BOOL deferIcons_;
  HANDLE thread_;
  DWORD threadId_;
  HANDLE stopEvent_;
  DWORD interval_;
  volatile LONG alive_;
  volatile LONG initOK_;
  volatile LONG readOnly_;   // readers wait while set
  BOOL truncated_;
  // The array's lock: readers and the pass's changes, tried for ~100 ms. A
  // critical section rather than a slim lock so nested reads are safe and the
  // list runs on systems without the slim lock's try calls.
  CRITICAL_SECTION lock_;
  CRITICAL_SECTION passLock_;  // one pass at a time
  // Removed items: those of the current pass and of the pass before.
  TL_PROCESSDATA* retiredNow_;
  TL_PROCESSDATA* retiredPrev_;
  // Image-list entries of destroyed items, reused for new icons, so churn does
  // not grow the image list.
  int* freeIcons_;
  int freeIconCount_;
  int freeIconCapacity_;
  // The tree order, built on the first question after a change.
  kinetra::KN_PROCESSTREE tree_;
  DWORD generation_;
  DWORD treeGeneration_;
  DWORD passNo_;
};
