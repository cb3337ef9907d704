// The performance monitor's figures without a window: one refresh's reading of
// each processor and of the system, the values the graphs keep, and the texts
// of the panels.
//
// Kernel and user shares are the busy shares without idle time, rates marked
// "/s" are divided by the interval the counters measured, sums of transfer
// rates are taken in 64 bits, and a processor without clock data divides by
// nothing.
#pragma once

#include <windows.h>

#include <cstddef>

#include "heapgauge/monitorfigures.h"
#include "kinetra/sysperfinfo.h"

namespace loadgauge {

// The window shows this many processors; the totals count them all.
constexpr int kProcessorSlots = 8;
inline int SlotsInUse(int processors) {
  return processors < 0 ? 0 : processors > kProcessorSlots ? kProcessorSlots : processors;
}

struct CPUSAMPLE {
  double usage, user, kernel, dpc;  // percent of the processor's time
  DWORD mhz, maxMhz;                // 0 without clock data
};
void ReadProcessor(kinetra::_SYSPERFINFO& counters, BYTE core, CPUSAMPLE* out);

// Current clock in percent of the maximum; 0 without a maximum.
double ThrottlePercent(const CPUSAMPLE& c);
// The usage scaled by the clock; the usage itself without a maximum (nothing
// known to scale it by).
double EffectiveUsage(const CPUSAMPLE& c);

struct SYSSAMPLE {
  double cpu, kernel;  // total usage and its kernel share, percent
  DWORD contextSwitches;  // per second
  DWORD systemCalls, pageFaults, demandZero, transition;  // per second
  DWORD reads, writes, others;  // operations per second
  DWORD readBytes, writeBytes, otherBytes;  // bytes per second
};
void ReadSystem(kinetra::_SYSPERFINFO& counters, SYSSAMPLE* out);
// Read, write and other transfer together, bytes per second, without wrapping.
ULONGLONG TransferSum(const SYSSAMPLE& s);

// What the graphs keep.
struct CPUREGS {
  DWORD usage;   // whole percent times 100
  DWORD kernel;  // hundredths of a percent
  DWORD mhz, maxMhz;
};
CPUREGS ProcessorRegisters(const CPUSAMPLE& c);
struct IOREGS {
  DWORD read, write, other;  // bytes per second
  DWORD cpu, kernel;         // whole percent
  DWORD sum;                 // bytes per second, saturated
};
IOREGS IoRegisters(const SYSSAMPLE& s);

using monitor::FIGURETEXT;
// The texts of a processor info panel (without its title) and of the system
// panel; each returns how many were written.
int FormatProcessorFigures(const CPUSAMPLE& c, FIGURETEXT* out, int capacity);
int FormatSystemFigures(const SYSSAMPLE& s, FIGURETEXT* out, int capacity);
// "Processor %d" in the current language, numbered from 1.
void FormatProcessorTitle(wchar_t* buf, size_t cch, int number);
// The mini window's two values.
void FormatMiniCpu(wchar_t* buf, size_t cch, const SYSSAMPLE& s);
void FormatMiniTransfer(wchar_t* buf, size_t cch, const SYSSAMPLE& s);

}  // namespace loadgauge
