// A process's processor time from the system's process snapshot, for the
// benchmarks that watch another program.
#pragma once

#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

#include "kinetra/ntapi.h"

namespace bench {

// The system's process snapshot (the native class-5 query).
class Snapshot {
 public:
  Snapshot() {
    query_ = reinterpret_cast<kinetra::PFN_NtQuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  }
  bool Take() {
    if (!query_) return false;
    for (;;) {
      ULONG needed = 0;
      LONG status = query_(kinetra::kSystemProcessInformation, buf_.data(), ULONG(buf_.size()), &needed);
      if (status == kinetra::kStatusSuccess) return true;
      if (status != kinetra::kStatusInfoLengthMismatch || buf_.size() > (64u << 20)) return false;
      buf_.resize(std::max<size_t>(buf_.size() * 2, needed + 65536));
    }
  }
  // The record of that process in the last snapshot, or null.
  const kinetra::KN_SYSTEM_PROCESS_INFORMATION* Find(DWORD pid) const {
    const kinetra::KN_SYSTEM_PROCESS_INFORMATION* found = nullptr;
    ForEach([&](const kinetra::KN_SYSTEM_PROCESS_INFORMATION& r) {
      if (DWORD(ULONG_PTR(r.UniqueProcessId)) == pid) found = &r;
    });
    return found;
  }
  // A process the given one started, or 0.
  DWORD ChildOf(DWORD parent) const {
    DWORD found = 0;
    ForEach([&](const kinetra::KN_SYSTEM_PROCESS_INFORMATION& r) {
      if (DWORD(ULONG_PTR(r.InheritedFromUniqueProcessId)) == parent) found = DWORD(ULONG_PTR(r.UniqueProcessId));
    });
    return found;
  }
  // Processes in the last snapshot; an idle-process record (PID 0) is no process.
  int Count() const {
    int n = 0;
    ForEach([&](const kinetra::KN_SYSTEM_PROCESS_INFORMATION& r) { n += r.UniqueProcessId != nullptr; });
    return n;
  }

 private:
  template <typename Fn>
  void ForEach(Fn fn) const {
    size_t at = 0;
    while (at + sizeof(kinetra::KN_SYSTEM_PROCESS_INFORMATION) <= buf_.size()) {
      auto r = reinterpret_cast<const kinetra::KN_SYSTEM_PROCESS_INFORMATION*>(buf_.data() + at);
      fn(*r);
      if (r->NextEntryOffset == 0) break;
      at += r->NextEntryOffset;
    }
  }

  kinetra::PFN_NtQuerySystemInformation query_;
  std::vector<BYTE> buf_ = std::vector<BYTE>(1 << 20);
};

// A process's processor time over the span, summed from its threads' own times
// in successive snapshots. Wine's GetProcessTimes gives the caller's own times
// for any other process's handle, while the snapshot's thread times are real
// (and are what Windows reports too). Each thread counts what it gained since it
// was last seen; a thread that appears during the span counts all it has, and
// one that ends loses at most one sampling interval.
class CpuTally {
 public:
  // False when the process is not in the snapshot (it has ended).
  bool Sample(const Snapshot& snap, DWORD pid, bool baseline) {
    const kinetra::KN_SYSTEM_PROCESS_INFORMATION* r = snap.Find(pid);
    if (!r) return false;
    auto threads = reinterpret_cast<const kinetra::KN_SYSTEM_THREAD_INFORMATION*>(r + 1);
    std::map<ULONG_PTR, ULONGLONG> now;
    for (ULONG i = 0; i < r->NumberOfThreads; ++i) {
      const kinetra::KN_SYSTEM_THREAD_INFORMATION& t = threads[i];
      ULONGLONG cpu = ULONGLONG(t.KernelTime.QuadPart) + ULONGLONG(t.UserTime.QuadPart);
      ULONG_PTR tid = ULONG_PTR(t.ClientId.UniqueThread);
      now[tid] = cpu;
      auto seen = last_.find(tid);
      ULONGLONG gained = 0;
      if (seen != last_.end())
        gained = cpu >= seen->second ? cpu - seen->second : 0;
      else if (!baseline)
        gained = cpu;
      total_ += gained;
      perThread_[tid] += gained;
    }
    last_.swap(now);
    threads_ = r->NumberOfThreads;
    return true;
  }
  double Ms() const { return double(total_) / 10000.0; }
  // Each thread's share, largest first, in ms.
  std::vector<double> ThreadMs() const {
    std::vector<double> out;
    for (const auto& t : perThread_) out.push_back(double(t.second) / 10000.0);
    std::sort(out.rbegin(), out.rend());
    return out;
  }
  ULONG Threads() const { return threads_; }

 private:
  std::map<ULONG_PTR, ULONGLONG> last_;
  std::map<ULONG_PTR, ULONGLONG> perThread_;
  ULONGLONG total_ = 0;  // 100 ns units
  ULONG threads_ = 0;
};

}  // namespace bench
