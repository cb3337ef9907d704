#include "heapgauge/memfigures.h"

#include "heapgauge/monitorstart.h"
#include "quarl/base/strfmt.h"
#include "resources/heapgauge_ids.h"

namespace heapgauge {

void ReadMemSample(kinetra::_SYSPERFINFO* counters, PFN_MemoryStatus status, DWORD tick, MEMSAMPLE* out) {
  *out = MEMSAMPLE();
  MEMORYSTATUSEX ms = {};
  // Without its length the call fails and leaves zeros.
  ms.dwLength = sizeof ms;
  if (status && status(&ms)) {
    out->totalPhysKB = ms.ullTotalPhys / 1024;
    out->availPhysKB = ms.ullAvailPhys / 1024;
    out->commitLimitKB = ms.ullTotalPageFile / 1024;
    const ULONGLONG free = ms.ullAvailPageFile <= ms.ullTotalPageFile ? ms.ullAvailPageFile : ms.ullTotalPageFile;
    out->commitChargeKB = (ms.ullTotalPageFile - free) / 1024;
  }
  out->tick = tick;
  if (!counters) return;
  kinetra::_SYSPERFINFO& c = *counters;
  out->pageCount = c.GetPhysicalPageCount();
  out->pageSize = c.GetPhysicalPageSize();
  out->kernelNonPagedKB = c.GetKernelMemoryNonPagedKB();
  out->kernelPagedKB = c.GetKernelMemoryPagedKB();
  out->systemCacheKB = c.GetPhysicalMemorySystemCacheKB();
  out->commitPeakKB = c.GetCommitChargePeakKB();
  out->pageFaults = c.GetPagefaultDelta();
  out->poolAllocs = c.GetPagedPoolAllocDelta();
  out->poolFrees = c.GetPagedPoolFreeDelta();
  out->sampleSeconds = c.GetSampleSeconds();
}

ULONGLONG UsedPhysKB(const MEMSAMPLE& s) {
  return s.availPhysKB < s.totalPhysKB ? s.totalPhysKB - s.availPhysKB : 0;
}

ULONGLONG CommitAvailableKB(const MEMSAMPLE& s) {
  return s.commitChargeKB < s.commitLimitKB ? s.commitLimitKB - s.commitChargeKB : 0;
}

static DWORD Limit100(ULONGLONG v) { return v > 100 ? 100 : DWORD(v); }

DWORD PhysicalLoadPercent(ULONGLONG availKB, ULONGLONG totalKB) {
  const ULONGLONG hundredth = totalKB / 100;
  if (hundredth == 0) return 0;
  const ULONGLONG free = availKB / hundredth;
  return free >= 100 ? 0 : DWORD(100 - free);
}

DWORD CommitPercent(ULONGLONG chargeKB, ULONGLONG limitKB) {
  const ULONGLONG hundredth = limitKB / 100;
  return hundredth ? Limit100(chargeKB / hundredth) : 0;
}

BOOL AvailablePercent(ULONGLONG availKB, ULONGLONG totalKB, DWORD* percent) {
  const ULONGLONG hundredth = totalKB / 100;
  if (hundredth == 0) return FALSE;
  *percent = Limit100(availKB / hundredth);
  return TRUE;
}

BOOL AvailableDelta(const MEMSAMPLE& previous, const MEMSAMPLE& now, double* kbPerSecond) {
  const DWORD ms = now.tick - previous.tick;
  if (ms == 0) return FALSE;
  // Signed: memory freed between the readings gives a negative rate.
  const double change = double(previous.availPhysKB) - double(now.availPhysKB);
  const double rate = change * 1000.0 / double(ms);
  // A rate that rounds to nothing reads "0", not "-0".
  *kbPerSecond = rate > -0.5 && rate < 0.5 ? 0.0 : rate;
  return TRUE;
}

DWORD RegisterKB(ULONGLONG kb) { return monitor::Saturate32(kb); }

int FormatMainFigures(const MEMSAMPLE& s, const MEMSAMPLE* previous, FIGURETEXT* out, int capacity) {
  monitor::FIGURELIST figures(out, capacity);
  figures.Put(IDC_HG_PHYS_TOTAL, L"%I64u KB", s.totalPhysKB);
  figures.Put(IDC_HG_PHYS_PAGES, L"%u", s.pageCount);
  figures.Put(IDC_HG_PHYS_PAGESIZE, L"%u Bytes", s.pageSize);
  figures.Put(IDC_HG_PHYS_USED, L"%I64u KB", UsedPhysKB(s));
  double delta = 0;
  if (previous && AvailableDelta(*previous, s, &delta)) figures.Put(IDC_HG_PHYS_DELTA, L"%.0f KB/s", delta);
  figures.Put(IDC_HG_PHYS_KERNEL, L"%u KB", s.kernelNonPagedKB);
  figures.Put(IDC_HG_PHYS_CACHE, L"%u KB", s.systemCacheKB);
  figures.Put(IDC_HG_PHYS_AVAILABLE, L"%I64u KB", s.availPhysKB);
  figures.Put(IDC_HG_PHYS_PERCENT, L"%u%%", PhysicalLoadPercent(s.availPhysKB, s.totalPhysKB));
  figures.Put(IDC_HG_PAGED_LIMIT, L"%I64u KB", s.commitLimitKB);
  figures.Put(IDC_HG_PAGED_CURRENT, L"%I64u KB", s.commitChargeKB);
  figures.Put(IDC_HG_PAGED_PEAK, L"%u KB", s.commitPeakKB);
  figures.Put(IDC_HG_PAGED_KERNEL, L"%u KB", s.kernelPagedKB);
  figures.Put(IDC_HG_PAGED_FAULTS, L"%u  /s", monitor::PerSecond(s.pageFaults, s.sampleSeconds));
  figures.Put(IDC_HG_PAGED_ALLOCS, L"%u  /s", monitor::PerSecond(s.poolAllocs, s.sampleSeconds));
  figures.Put(IDC_HG_PAGED_FREES, L"%u  /s", monitor::PerSecond(s.poolFrees, s.sampleSeconds));
  figures.Put(IDC_HG_PAGED_AVAILABLE, L"%I64u KB", CommitAvailableKB(s));
  figures.Put(IDC_HG_PAGED_PERCENT, L"%u%%", CommitPercent(s.commitChargeKB, s.commitLimitKB));
  return figures.Count();
}

void FormatUsage(wchar_t* buf, size_t cch, DWORD percent, ULONGLONG kb) {
  quarl::FormatW(buf, cch, L"%u%% (%I64u MB)", percent, kb / 1024);
}

void FormatTriggerText(wchar_t* buf, size_t cch, DWORD percent, ULONGLONG totalPhysKB) {
  FormatUsage(buf, cch, percent, totalPhysKB * percent / 100);
}

}  // namespace heapgauge
