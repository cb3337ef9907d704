#include "larkon/shell/systemdata.h"

#include "larkon/shell/programstate.h"

namespace larkon {

void InitProcessList() { g_processList.Init(); }

void RefreshSystemData() { g_processList.Update(); }

}  // namespace larkon
