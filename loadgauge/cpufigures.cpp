#include "loadgauge/cpufigures.h"

#include "heapgauge/monitorstart.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "resources/loadgauge_ids.h"

namespace loadgauge {

namespace {

// Whole units of a share: negative or undefined values count as 0.
DWORD Whole(double v) { return v > 0.0 ? DWORD(v) : 0; }

}  // namespace

void ReadProcessor(kinetra::_SYSPERFINFO& c, BYTE core, CPUSAMPLE* out) {
  out->usage = c.GetCoreCPUUsage(core);
  out->user = c.GetCoreUserCPUUsage(core);
  out->kernel = c.GetCoreKernelCPUUsage(core);
  out->dpc = c.GetCoreDPCCPUUsage(core);
  out->mhz = c.GetCoreFrequencyCurrentMHz(core);
  out->maxMhz = c.GetCoreFrequencyMaximumMHz(core);
}

double ThrottlePercent(const CPUSAMPLE& c) { return c.maxMhz ? double(c.mhz) * 100.0 / double(c.maxMhz) : 0.0; }

double EffectiveUsage(const CPUSAMPLE& c) {
  return c.maxMhz ? c.usage * double(c.mhz) / double(c.maxMhz) : c.usage;
}

void ReadSystem(kinetra::_SYSPERFINFO& c, SYSSAMPLE* out) {
  const double seconds = c.GetSampleSeconds();
  out->cpu = c.GetCPUUsage();
  out->kernel = c.GetKernelCPUUsage();
  out->contextSwitches = c.GetContextSwitchDelta();
  out->systemCalls = monitor::PerSecond(c.GetSystemCallsDelta(), seconds);
  out->pageFaults = monitor::PerSecond(c.GetPagefaultDelta(), seconds);
  out->demandZero = monitor::PerSecond(c.GetDemandZeroFaultDelta(), seconds);
  out->transition = monitor::PerSecond(c.GetTransistionFaultDelta(), seconds);
  out->reads = c.GetIOReadDelta();
  out->writes = c.GetIOWriteDelta();
  out->others = c.GetIOOtherDelta();
  out->readBytes = c.GetIOReadTransferDelta();
  out->writeBytes = c.GetIOWriteTransferDelta();
  out->otherBytes = c.GetIOOtherTransferDelta();
}

ULONGLONG TransferSum(const SYSSAMPLE& s) {
  return ULONGLONG(s.readBytes) + ULONGLONG(s.writeBytes) + ULONGLONG(s.otherBytes);
}

CPUREGS ProcessorRegisters(const CPUSAMPLE& c) {
  CPUREGS r;
  r.usage = Whole(c.usage) * 100;
  r.kernel = Whole(c.kernel * 100.0);
  r.mhz = c.mhz;
  r.maxMhz = c.maxMhz;
  return r;
}

IOREGS IoRegisters(const SYSSAMPLE& s) {
  IOREGS r;
  r.read = s.readBytes;
  r.write = s.writeBytes;
  r.other = s.otherBytes;
  r.cpu = Whole(s.cpu);
  r.kernel = Whole(s.kernel);
  r.sum = monitor::Saturate32(TransferSum(s));
  return r;
}

int FormatProcessorFigures(const CPUSAMPLE& c, FIGURETEXT* out, int capacity) {
  monitor::FIGURELIST figures(out, capacity);
  figures.Put(IDC_LG_CPU_USAGE, L"%.2f %%", c.usage);
  figures.Put(IDC_LG_CPU_USER, L"%.2f %%", c.user);
  figures.Put(IDC_LG_CPU_KERNEL, L"%.2f %%", c.kernel);
  figures.Put(IDC_LG_CPU_DPC, L"%.2f %%", c.dpc);
  figures.Put(IDC_LG_CPU_CLOCK, L"%u MHz", c.mhz);
  figures.Put(IDC_LG_CPU_THROTTLE, L"%.2f %%", ThrottlePercent(c));
  figures.Put(IDC_LG_CPU_EFFECTIVE, L"%.2f %%", EffectiveUsage(c));
  return figures.Count();
}

int FormatSystemFigures(const SYSSAMPLE& s, FIGURETEXT* out, int capacity) {
  monitor::FIGURELIST figures(out, capacity);
  figures.Put(IDC_LG_SYS_CPU, L"%.2f %%", s.cpu);
  figures.Put(IDC_LG_SYS_KERNEL, L"%.2f %%", s.kernel);
  figures.Put(IDC_LG_SYS_SWITCHES, L"%u /s", s.contextSwitches);
  figures.Put(IDC_LG_SYS_CALLS, L"%u /s", s.systemCalls);
  figures.Put(IDC_LG_SYS_FAULTS, L"%u /s", s.pageFaults);
  figures.Put(IDC_LG_SYS_DEMANDZERO, L"%u /s", s.demandZero);
  figures.Put(IDC_LG_SYS_TRANSITION, L"%u /s", s.transition);
  figures.Put(IDC_LG_IO_READS, L"%u /s", s.reads);
  figures.Put(IDC_LG_IO_READ_KB, L"%u KB/s", s.readBytes / 1024);
  figures.Put(IDC_LG_IO_WRITES, L"%u /s", s.writes);
  figures.Put(IDC_LG_IO_WRITE_KB, L"%u KB/s", s.writeBytes / 1024);
  figures.Put(IDC_LG_IO_OTHERS, L"%u /s", s.others);
  figures.Put(IDC_LG_IO_OTHER_KB, L"%u KB/s", s.otherBytes / 1024);
  return figures.Count();
}

void FormatProcessorTitle(wchar_t* buf, size_t cch, int number) {
  quarl::FormatW(buf, cch, quarl::HardcodeLangString(L"Processor %d", L"Prozessor %d"), number);
}

void FormatMiniCpu(wchar_t* buf, size_t cch, const SYSSAMPLE& s) { quarl::FormatW(buf, cch, L"%.0f %%", s.cpu); }

void FormatMiniTransfer(wchar_t* buf, size_t cch, const SYSSAMPLE& s) {
  quarl::FormatW(buf, cch, L"%I64u KB/s", TransferSum(s) / 1024);
}

}  // namespace loadgauge
