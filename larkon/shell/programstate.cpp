#include "larkon/shell/programstate.h"

namespace larkon {

UIL_LANGMODULE g_langModule;
TL_PROCESSLIST g_processList;
kinetra::KN_LOADGAUGESOURCE* g_perfSource;
BOOL g_fullAccess = FALSE;
_MAINWINDOW g_mainWindow;
HWND g_hMainWnd;

}  // namespace larkon
