// A process's processor time from the system's process snapshot, for the
// benchmarks that watch another program.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "kinetra/ntapi.h"

namespace bench {

// The system's process snapshot: the thread times in it are real under Wine,
// where GetProcessTimes answers with the caller's own times for any process.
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
      buf_.resize(buf_.size() * 2 > needed + 65536 ? buf_.size() * 2 : needed + 65536);
    }
  }
  const kinetra::KN_SYSTEM_PROCESS_INFORMATION* Find(DWORD pid) const {
    size_t at = 0;
    while (at + sizeof(kinetra::KN_SYSTEM_PROCESS_INFORMATION) <= buf_.size()) {
      auto r = reinterpret_cast<const kinetra::KN_SYSTEM_PROCESS_INFORMATION*>(buf_.data() + at);
      if (DWORD(ULONG_PTR(r->UniqueProcessId)) == pid) return r;
      if (r->NextEntryOffset == 0) break;
      at += r->NextEntryOffset;
    }
    return nullptr;
  }

 private:
  kinetra::PFN_NtQuerySystemInformation query_;
  std::vector<BYTE> buf_ = std::vector<BYTE>(1 << 20);
};

// A process's processor time, summed from its threads' gains between samples.
class CpuTally {
 public:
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
      if (seen != last_.end())
        total_ += cpu >= seen->second ? cpu - seen->second : 0;
      else if (!baseline)
        total_ += cpu;
    }
    last_.swap(now);
    threads_ = r->NumberOfThreads;
    return true;
  }
  double Ms() const { return double(total_) / 10000.0; }
  ULONG Threads() const { return threads_; }

 private:
  std::map<ULONG_PTR, ULONGLONG> last_;
  ULONGLONG total_ = 0;
  ULONG threads_ = 0;
};

}  // namespace bench
