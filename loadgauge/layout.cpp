#include "loadgauge/layout.h"

namespace loadgauge {

PANELLAYOUT LayoutPanels(int processors, const PANELSIZES& s) {
  PANELLAYOUT l = {};
  l.slots = SlotsInUse(processors);
  LONG y = 0;
  for (int i = 0; i < l.slots; ++i) {
    l.cpuGraph[i] = {0, y};
    y += s.cpuGraph.cy;
  }
  l.ioGraph = {0, y};
  y += s.ioGraph.cy;
  // Rows of two; a row is as high as its first panel.
  for (int i = 0; i < l.slots; i += 2) {
    l.cpuInfo[i] = {0, y};
    if (i + 1 < l.slots) l.cpuInfo[i + 1] = {s.cpuInfo.cx, y};
    y += s.cpuInfo.cy;
  }
  l.system = {0, y};
  l.bottom = y + s.system.cy;
  return l;
}

}  // namespace loadgauge
