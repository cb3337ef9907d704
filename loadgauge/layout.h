// Where the performance monitor's panels go: top to bottom at the left edge,
// a graph panel per processor slot, the I/O graph panel, the processor info
// panels in rows of two, then the system panel.
#pragma once

#include <windows.h>

#include "loadgauge/cpufigures.h"

namespace loadgauge {

struct PANELSIZES {
  SIZE cpuGraph, ioGraph, cpuInfo, system;
};

struct PANELLAYOUT {
  int slots;  // processor slots in use: never more than kProcessorSlots
  POINT cpuGraph[kProcessorSlots];
  POINT ioGraph;
  POINT cpuInfo[kProcessorSlots];
  POINT system;
  LONG bottom;  // where the client area ends: below the last panel
};

PANELLAYOUT LayoutPanels(int processors, const PANELSIZES& sizes);

}  // namespace loadgauge
