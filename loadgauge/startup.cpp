#include "loadgauge/startup.h"

#include "heapgauge/monitorstart.h"
#include "loadgauge/mainwindow.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"

namespace loadgauge {

namespace {

HWND CreateMain(void* state) { return CreateMainWindow(static_cast<LG_MAINWINDOW*>(state)); }

}  // namespace

int RunLoadGauge(HINSTANCE instance, const wchar_t* commandLine) {
  if (quarl::IsProcessInWow64()) {
    DWORD code;
    if (monitor::RunWow64Twin(L"loadgauge64.exe", monitor::ArgumentsOf(commandLine), FALSE, &code)) return int(code);
  }
  quarl::SetStoredInstance(instance);
  quarl::SetAppInfo(L"Quenby LoadSentry", L"LoadSentry", L"2.01", 2011, L"loadgauge");
  quarl::SetBuildInfo(__DATE__, __TIME__, 0);
  quarl::PostInit();
  if (quarl::IsPreviousCopyRunning()) return monitor::GiveWayToFirstCopy(1000);
  if (!quarl::LoadLangSettings()) quarl::SelectLanguageDialog(nullptr);

  // One object for the program's life, with the graphs of its processor slots.
  LG_MAINWINDOW state{};
  state.autostart = monitor::IsAutostartCommandLine(commandLine);
  kinetra::_SYSPERFINFO counters;
  quarl::PERFGRAPH io;
  InitIoGraph(&io);
  state.counters = &counters;
  state.ioGraph = &io;
  monitor::RunUserInterfaceThread(CreateMain, &state);
  state.counters = nullptr;
  state.ioGraph = nullptr;
  return 0;
}

}  // namespace loadgauge
