#include "heapgauge/startup.h"

#include "heapgauge/mainwindow.h"
#include "heapgauge/monitorstart.h"
#include "heapgauge/optimizer.h"
#include "heapgauge/trim.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/heapgauge_ids.h"

namespace heapgauge {

namespace {

BOOL RealRequestElevation() { return regOptions.GetOptionBOOL(L"RequestElevation", FALSE); }

const ELEVATION_ENV kRealElevation = {monitor::IsVistaOrLater, quarl::EnableDebugPrivilege,
                                      monitor::IsProcessElevated, RealRequestElevation,
                                      quarl::LaunchElevatedInstance};

HWND CreateMain(void* state) { return CreateMainWindow(static_cast<HG_MAINWINDOW*>(state)); }

// A trim that is still running at the end is given this long to finish.
constexpr DWORD kTrimEndWaitMs = 10000;

}  // namespace

const ELEVATION_ENV& RealElevationEnv() { return kRealElevation; }

BOOL RestartElevatedIfAsked(const ELEVATION_ENV& env, BOOL* limitedAccess) {
  const BOOL vista = env.isVistaOrLater();
  const BOOL debug = env.enableDebugPrivilege();
  *limitedAccess = vista && !debug;
  if (!monitor::ShouldRestartElevated(vista, debug, env.requestElevation(), env.isElevated())) return FALSE;
  return env.launchElevated();
}

int RunHeapGauge(HINSTANCE instance, const wchar_t* commandLine) {
  if (quarl::IsProcessInWow64()) {
    DWORD code;
    if (monitor::RunWow64Twin(L"heapgauge64.exe", monitor::ArgumentsOf(commandLine), TRUE, &code)) return int(code);
  }
  quarl::SetAppInfo(L"Quenby HeapSentry", L"HeapSentry", L"2.1", 2011, L"heapgauge");
  quarl::SetBuildInfo(__DATE__, __TIME__, 0);
  quarl::SetStoredInstance(instance);
  quarl::PostInit();
  if (quarl::IsPreviousCopyRunning()) return monitor::GiveWayToFirstCopy(1000);

  HG_MAINWINDOW state{};  // one for the program's life
  state.autostart = monitor::IsAutostartCommandLine(commandLine);
  if (RestartElevatedIfAsked(kRealElevation, &state.limitedAccess)) return 0;
  if (!quarl::LoadLangSettings()) quarl::SelectLanguageDialog(nullptr);

  kinetra::_SYSPERFINFO counters;
  quarl::PERFGRAPH graph;
  InitMemoryGraph(&graph);
  state.counters = &counters;
  state.graph = &graph;
  state.graphIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_HEAPGAUGE), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE optimizer = stop ? StartOptimizerThread(stop) : nullptr;

  monitor::RunUserInterfaceThread(CreateMain, &state);

  // The optimizer and a running trim end before anything they use goes away.
  if (optimizer) {
    SetEvent(stop);
    WaitForSingleObject(optimizer, INFINITE);
    CloseHandle(optimizer);
  }
  if (stop) CloseHandle(stop);
  WaitForTrim(kTrimEndWaitMs);
  state.counters = nullptr;
  state.graph = nullptr;
  if (state.graphIcon) DestroyIcon(state.graphIcon);
  state.graphIcon = nullptr;
  return 0;
}

}  // namespace heapgauge
