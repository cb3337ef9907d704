#include "larkon/shell/programstate.h"

namespace larkon {

UIL_LANGMODULE g_langModule;
TL_PROCESSLIST g_processList;
kinetra::_SYSPERFINFO g_sysPerf;
quarl::PERFGRAPH g_cpuGraph;
quarl::PERFGRAPH g_memGraph;
HBRUSH g_perfWindowBrush;
kinetra::KN_LOADGAUGESOURCE* g_perfSource;
BOOL g_fullAccess = FALSE;
_MAINWINDOW g_mainWindow;
HWND g_hMainWnd;

}  // namespace larkon
