// Taking and walking process snapshots: plumbing shared by the library's snapshot
// users (the snapshot classes, the process list and the performance source), not
// part of its interface.
#pragma once

#include <windows.h>

#include "kinetra/ntapi.h"

namespace kinetra {

// The system information query as it is now: the test seam when one is set,
// else ntdll's. Looked up at each call.
PFN_NtQuerySystemInformation SystemQuery();

// Binds the counters' entry points (a missing one stays null).
void BindSnapshotEntries(SNAPSHOT_ENTRIES* e);

// Takes a snapshot into the buffer, reusing its allocation: the first attempt
// offers what the buffer holds (64 KB when it holds nothing), without asking the
// system for the length first, so a steady caller makes one system call per
// snapshot; a length mismatch grows it by 64 KB and tries again, a bounded
// number of times.
// On failure the buffer holds no snapshot (size 0) and the last error says why
// (8 for no memory); the allocation is kept.
BOOL TakeProcessSnapshot(SNAPSHOT_BUFFER* buf);
void FreeProcessSnapshot(SNAPSHOT_BUFFER* buf);

// Copies a record's image name (by its length, bounded); empty when the name does
// not lie inside the snapshot. Returns the name's length in characters before cutting.
size_t CopyImageName(const SNAPSHOT_BUFFER& snap, const KN_SYSTEM_PROCESS_INFORMATION* record, wchar_t* buf,
                     size_t cch);

// Steps through the records of a filled buffer, never leaving it: a next-entry
// offset that points outside the buffer (or back) ends the walk, as does a record
// that does not fit.
class SnapshotWalker {
 public:
  explicit SnapshotWalker(const SNAPSHOT_BUFFER& snap) : base_(snap.data), size_(snap.size) {
    offset_ = (base_ && size_ >= sizeof(KN_SYSTEM_PROCESS_INFORMATION)) ? 0 : kEnd;
  }
  const KN_SYSTEM_PROCESS_INFORMATION* Current() const {
    return offset_ == kEnd ? nullptr : reinterpret_cast<const KN_SYSTEM_PROCESS_INFORMATION*>(base_ + offset_);
  }
  ULONG Offset() const { return offset_; }
  void Next();
  // The thread records of the current record when they lie wholly in the buffer.
  const KN_SYSTEM_THREAD_INFORMATION* Threads() const;

  static DWORD Pid(const KN_SYSTEM_PROCESS_INFORMATION* r) {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(r->UniqueProcessId));
  }
  static DWORD ParentPid(const KN_SYSTEM_PROCESS_INFORMATION* r) {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(r->InheritedFromUniqueProcessId));
  }

 private:
  static constexpr ULONG kEnd = 0xFFFFFFFF;
  const BYTE* base_;
  ULONG size_;
  ULONG offset_;
};

}  // namespace kinetra
