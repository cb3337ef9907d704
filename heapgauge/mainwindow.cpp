#include "heapgauge/mainwindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <initializer_list>

#include "heapgauge/dialogs.h"
#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/monitorstart.h"
#include "heapgauge/trim.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "quarl/trackbutton.h"
#include "quarl/winhelpers.h"
#include "resources/heapgauge_ids.h"

namespace heapgauge {

namespace {

PFN_MemoryStatus g_memoryStatus = ::GlobalMemoryStatusEx;
PFN_Ticks g_ticks = ::GetTickCount;

constexpr COLORREF kPhysFill = 0x008000, kPhysLine = 0x00FF00;
constexpr COLORREF kPagedFill = 0x008080, kPagedLine = 0x00FFFF;
constexpr COLORREF kCacheFill = 0x000080, kCacheLine = 0x0000FF;
constexpr COLORREF kTitleColour = 0xFFFFFF;

const wchar_t kAutostartValue[] = L"heapgauge";

const int kBoldLabels[] = {IDC_HG_PHYS_HEADING, IDC_HG_PAGED_HEADING, IDC_HG_PHYS_TOTAL,    IDC_HG_PHYS_USED,
                           IDC_HG_PHYS_AVAILABLE, IDC_HG_PAGED_LIMIT, IDC_HG_PAGED_CURRENT, IDC_HG_PAGED_AVAILABLE};
const int kMiniBold[] = {IDC_HG_MINI_PHYS_LABEL, IDC_HG_MINI_PAGED_LABEL, IDC_HG_MINI_PHYS_VALUE,
                         IDC_HG_MINI_PAGED_VALUE};

using monitor::RATEITEM;
const RATEITEM kRates[] = {
    {IDM_HG_RATE_3S, 3000, L"Very Low\t3 Seconds", L"Sehr niedrig\t3 Sekunden"},
    {IDM_HG_RATE_1S, 1000, L"Low\t1 Second", L"Niedrig\t1 Sekunde"},
    {IDM_HG_RATE_500MS, 500, L"Medium\t0.5 Seconds", L"Normal\t0.5 Sekunden"},
    {IDM_HG_RATE_250MS, 250, L"High\t0.25 Seconds", L"Hoch\t0.25 Sekunden"},
    {IDM_HG_RATE_100MS, 100, L"Very High\t0.1 Seconds", L"Sehr Hoch\t0.1 Sekunden"},
};

constexpr int kRateCount = int(sizeof kRates / sizeof kRates[0]);

using monitor::LoadIconSized;

HG_MAINWINDOW* Own(monitor::MONITORWINDOW* state) { return static_cast<HG_MAINWINDOW*>(state); }

// ---- figures and graph --------------------------------------------------------

void WriteFigures(HG_MAINWINDOW* state, const MEMSAMPLE& now, const MEMSAMPLE* previous) {
  HWND dlg = state->window;
  FIGURETEXT texts[24];
  monitor::WriteFigures(dlg, texts, FormatMainFigures(now, previous, texts, 24));
  SendDlgItemMessageW(dlg, IDC_HG_PHYS_BAR, PBM_SETPOS, PhysicalLoadPercent(now.availPhysKB, now.totalPhysKB), 0);
  SendDlgItemMessageW(dlg, IDC_HG_PAGED_BAR, PBM_SETPOS, CommitPercent(now.commitChargeKB, now.commitLimitKB), 0);
}

void FeedGraph(HG_MAINWINDOW* state, const MEMSAMPLE& s) {
  quarl::PERFGRAPH* g = state->graph;
  if (!g) return;
  g->SetDataPoint(RegisterKB(UsedPhysKB(s)), s.tick, 0);
  g->SetScaleMax(RegisterKB(s.totalPhysKB), 0);
  g->SetDataPoint(RegisterKB(s.commitChargeKB), s.tick, 1);
  g->SetScaleMax(RegisterKB(s.commitLimitKB), 1);
  g->SetDataPoint(s.systemCacheKB, s.tick, 2);
  g->SetScaleMax(RegisterKB(s.totalPhysKB), 2);
}

void PaintMini(monitor::MINIWINDOW* mini, HDC dc) {
  HG_MAINWINDOW* state = Own(static_cast<monitor::MONITORWINDOW*>(mini->context));
  HWND dlg = mini->window;
  const MEMSAMPLE& s = state->last;
  wchar_t text[64];
  FormatUsage(text, 64, PhysicalLoadPercent(s.availPhysKB, s.totalPhysKB), UsedPhysKB(s));
  quarl::SetDlgItemTextW(dlg, IDC_HG_MINI_PHYS_VALUE, text);
  FormatUsage(text, 64, CommitPercent(s.commitChargeKB, s.commitLimitKB), s.commitChargeKB);
  quarl::SetDlgItemTextW(dlg, IDC_HG_MINI_PAGED_VALUE, text);
  quarl::PERFGRAPH* g = state->graph;
  HWND control = GetDlgItem(dlg, IDC_HG_MINI_GRAPH);
  if (!g || !control || !g->RenderOpen(control, dc, 0)) return;
  g->RenderFill(kPhysFill, 0);
  g->RenderFill(kPagedFill, 1);
  g->RenderGrid();
  g->RenderLine(kPagedLine, 1);
  g->RenderLine(kPhysLine, 0);
  g->RenderClose();
  state->graphRenderedFor = control;
}

// A mouse move over the main window: the readout follows the mouse. When the
// kept surface shows the mini window's picture, the main graph is drawn anew.
void HoverGraph(monitor::MONITORWINDOW* shared) {
  HG_MAINWINDOW* state = Own(shared);
  HWND control = GetDlgItem(state->window, IDC_HG_GRAPH);
  if (!state->graph || !IsWindowVisible(state->window)) return;
  if (state->graphRenderedFor == control)
    state->graph->UpdateGraph(control, nullptr, TRUE);
  else
    RenderMainGraph(state, nullptr);
}

// ---- menus ---------------------------------------------------------------------

void RefreshMenuOf(monitor::MONITORWINDOW* state) { RefreshMenu(Own(state)); }

void AppendText(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* english, const wchar_t* german) {
  AppendMenuW(menu, MF_STRING | flags, id, quarl::HardcodeLangString(english, german));
}

// ---- commands ------------------------------------------------------------------

void Exit(HG_MAINWINDOW* state) { DestroyWindow(state->window); }

BOOL OnCommand(monitor::MONITORWINDOW* shared, UINT id) {
  HG_MAINWINDOW* state = Own(shared);
  HWND dlg = state->window;
  if (monitor::OnRateCommand(state, kRates, kRateCount, id, RefreshMenuOf)) return TRUE;
  switch (id) {
    case IDM_HG_HIDE:
      ShowWindow(dlg, SW_HIDE);
      return TRUE;
    case IDM_HG_EXIT:
      Exit(state);
      return TRUE;
    case IDM_HG_SHOWHIDE:
      monitor::ShowOrHide(dlg);
      return TRUE;
    case IDM_HG_SHOWGRAPH:
      monitor::ToggleOption(L"ShowPerfWnd", TRUE);
      return TRUE;
    case IDM_HG_ELEVATION:
      monitor::ToggleOption(L"RequestElevation", FALSE);
      RefreshMenu(state);
      return TRUE;
    case IDM_HG_AUTOSTART:
      monitor::ToggleAutostart(kAutostartValue);
      RefreshMenu(state);
      return TRUE;
    case IDM_HG_LANGUAGE:
      quarl::LanguageSettingsDialog(dlg);
      return TRUE;
    case IDM_HG_OPTIMIZE:
      StartTrim();
      return TRUE;
    case IDM_HG_SETTINGS:
      ShowOptimizeSettings(dlg, state->last.totalPhysKB);
      return TRUE;
    case IDM_HG_LIMITED:
      if (ShowLimitedAccess(dlg)) Exit(state);
      else RefreshMenu(state);
      return TRUE;
    case IDM_HG_ABOUT:
      ShowAbout(dlg);
      return TRUE;
    case IDM_HG_HOMEPAGE:
      monitor::OpenHomePage(dlg);
      return TRUE;
    case IDM_HG_UPDATES:
      monitor::OpenUpdatePage(dlg, L"heapsentry");
      return TRUE;
    case IDM_HG_HELP:
      OpenHelp(dlg);
      return TRUE;
  }
  return FALSE;
}

void OnDrawItem(monitor::MONITORWINDOW* state, const DRAWITEMSTRUCT* d) {
  COLORREF mark;
  switch (d->CtlID) {
    case IDC_HG_GRAPH:
      RenderMainGraph(Own(state), d->hDC);
      return;
    case IDC_HG_MARK_PHYS:
      mark = kPhysLine;
      break;
    case IDC_HG_MARK_CACHE:
      mark = kCacheLine;
      break;
    case IDC_HG_MARK_PAGED:
      mark = kPagedLine;
      break;
    default:
      return;
  }
  monitor::FillMark(d, mark);
}

// ---- set-up and end -------------------------------------------------------------

void SetUpButton(HWND dlg, int id, HICON icon) {
  HWND button = GetDlgItem(dlg, id);
  quarl::SubClassTrackButton(button, FALSE);
  SendMessageW(button, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

BOOL OnInitDialog(monitor::MONITORWINDOW* shared) {
  HG_MAINWINDOW* state = Own(shared);
  HWND dlg = state->window;
  state->trayIcon = LoadIconSized(IDI_HEAPGAUGE, 16);
  monitor::ShowTrayIcon(state, state->trayIcon, kTrayIconId);

  state->bigIcon = LoadIconSized(IDI_HEAPGAUGE, 32);
  state->smallIcon = LoadIconSized(IDI_HEAPGAUGE, 16);
  monitor::SetUpFrame(dlg, state->bigIcon, state->smallIcon, IDM_HG_MAIN);

  for (int id : kBoldLabels) quarl::Embold(dlg, id);
  // The first refresh comes at once; each tick re-arms the timer at the rate.
  monitor::StartRefreshing(state, USER_TIMER_MINIMUM);
  RefreshMenu(state);

  quarl::RestoreWindowPlacement(dlg, L"MainWndPlacement", FALSE, FALSE);
  monitor::KeepOnWorkArea(dlg);
  ShowWindow(GetDlgItem(dlg, IDC_HG_LIMITED), state->limitedAccess ? SW_SHOW : SW_HIDE);

  monitor::SetUpMiniWindow(state, IDD_HG_MINI, PaintMini, kMiniBold, int(sizeof kMiniBold / sizeof kMiniBold[0]),
                           TRUE);

  state->buttonIcons[0] = LoadIconSized(IDI_HG_OPTIMIZE, 16);
  state->buttonIcons[1] = LoadIconSized(IDI_HG_SETTINGS, 16);
  state->buttonIcons[2] = LoadIconSized(IDI_HG_SHIELD, 16);
  SetUpButton(dlg, IDC_HG_OPTIMIZE, state->buttonIcons[0]);
  SetUpButton(dlg, IDC_HG_SETTINGS, state->buttonIcons[1]);
  SetUpButton(dlg, IDC_HG_LIMITED, state->buttonIcons[2]);
  SetTimer(dlg, kPollTimer, kPollMs, nullptr);
  if (!state->autostart) ShowWindow(dlg, SW_SHOW);
  return FALSE;
}

void OnDestroy(monitor::MONITORWINDOW* shared) {
  HG_MAINWINDOW* state = Own(shared);
  monitor::DestroyIcons({&state->bigIcon, &state->smallIcon, &state->trayIcon, &state->buttonIcons[0],
                         &state->buttonIcons[1], &state->buttonIcons[2]});
  state->graphRenderedFor = nullptr;
}

void Refresh(monitor::MONITORWINDOW* state) { RefreshMainWindow(Own(state)); }
HMENU TrayMenu(monitor::MONITORWINDOW* state) { return BuildTrayMenu(Own(state)); }

const monitor::MONITORCALLS kCalls = {OnInitDialog, Refresh,  OnCommand, HoverGraph,      OnDrawItem,
                                      TrayMenu,     OnDestroy, IDM_HG_SHOWHIDE, TRUE, nullptr};

}  // namespace

PFN_MemoryStatus SetMemoryStatusSource(PFN_MemoryStatus fn) {
  PFN_MemoryStatus old = g_memoryStatus;
  g_memoryStatus = fn ? fn : ::GlobalMemoryStatusEx;
  return old;
}

PFN_Ticks SetTickSource(PFN_Ticks fn) {
  PFN_Ticks old = g_ticks;
  g_ticks = fn ? fn : ::GetTickCount;
  return old;
}

BOOL InitMemoryGraph(quarl::PERFGRAPH* graph) {
  if (!graph->Init(kGraphSpanMs, kGraphIntervalMs, 3)) return FALSE;
  graph->SetRegisterDisplayInfo(quarl::HardcodeLangString(L"Physical Memory", L"Physikalischer Speicher"), L"MB",
                                1024, kPhysLine, 0);
  graph->SetRegisterDisplayInfo(quarl::HardcodeLangString(L"Paged Memory", L"Ausgelagerter Speicher"), L"MB", 1024,
                                kPagedLine, 1);
  graph->SetRegisterDisplayInfo(L"System Cache", L"MB", 1024, kCacheLine, 2);
  return TRUE;
}

HWND CreateMainWindow(HG_MAINWINDOW* state) {
  state->calls = &kCalls;
  return monitor::CreateMonitorWindow(state, IDD_HG_MAIN);
}

void RenderMainGraph(HG_MAINWINDOW* state, HDC dc) {
  quarl::PERFGRAPH* g = state->graph;
  HWND control = GetDlgItem(state->window, IDC_HG_GRAPH);
  if (!g || !control || !g->RenderOpen(control, dc, 0)) return;
  g->RenderFill(kPhysFill, 0);
  g->RenderFill(kPagedFill, 1);
  g->RenderFill(kCacheFill, 2);
  g->RenderGrid();
  g->RenderLine(kCacheLine, 2);
  g->RenderLine(kPagedLine, 1);
  g->RenderLine(kPhysLine, 0);
  g->RenderIcon(state->graphIcon);
  g->RenderTitle(quarl::HardcodeLangString(L"Memory Usage", L"Speicherauslastung"), kTitleColour);
  g->RenderCloseEx(TRUE);
  state->graphRenderedFor = control;
}

void RefreshMainWindow(HG_MAINWINDOW* state) {
  if (state->counters) state->counters->Update();
  MEMSAMPLE now;
  ReadMemSample(state->counters, g_memoryStatus, g_ticks(), &now);
  WriteFigures(state, now, state->haveLast ? &state->last : nullptr);
  state->last = now;
  state->haveLast = TRUE;
  FeedGraph(state, now);
  if (IsWindowVisible(state->window)) RenderMainGraph(state, nullptr);
}

void RefreshMenu(HG_MAINWINDOW* state) {
  HMENU menu = GetMenu(state->window);
  if (!menu) return;
  monitor::CheckRateItems(menu, kRates, kRateCount, state->refreshRate);
  monitor::SetCheckItem(menu, IDM_HG_AUTOSTART, quarl::GetAutostartEntry(kAutostartValue),
                        L"&Start HeapSentry with Windows", L"&Start HeapSentry mit Windows");
  const UINT elevation = regOptions.GetOptionBOOL(L"RequestElevation", FALSE) ? MF_CHECKED : MF_UNCHECKED;
  const UINT enabled = monitor::IsVistaOrLater() ? MF_ENABLED : MF_GRAYED;
  ModifyMenuW(menu, IDM_HG_ELEVATION, MF_BYCOMMAND | MF_STRING | elevation | enabled, IDM_HG_ELEVATION,
              quarl::HardcodeLangString(L"&Request Elevation at Startup", L"Beim Starten &Vollzugriff anfordern"));
  DrawMenuBar(state->window);
}

HMENU BuildTrayMenu(HG_MAINWINDOW* state) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  if (IsWindowVisible(state->window))
    AppendText(menu, 0, IDM_HG_SHOWHIDE, L"Hide HeapSentry", L"HeapSentry minimieren");
  else
    AppendText(menu, 0, IDM_HG_SHOWHIDE, L"Show HeapSentry", L"HeapSentry anzeigen");
  const UINT graph = regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE) ? MF_CHECKED : MF_UNCHECKED;
  // English in both languages.
  AppendMenuW(menu, MF_STRING | graph, IDM_HG_SHOWGRAPH, L"Show Memory Usage Graph");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  const MEMSAMPLE& s = state->last;
  wchar_t line[128];
  quarl::FormatW(line, 128,
                 quarl::HardcodeLangString(L"Physical Memory Usage: \t%u%% (%I64u MB)",
                                           L"Physikalische Speicherauslastung: \t%u%% (%I64u MB)"),
                 PhysicalLoadPercent(s.availPhysKB, s.totalPhysKB), UsedPhysKB(s) / 1024);
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, line);
  quarl::FormatW(line, 128,
                 quarl::HardcodeLangString(L"Paged Memory Usage: \t%u%% (%I64u MB)",
                                           L"Ausgelagerte Speicherauslastung: \t%u%% (%I64u MB)"),
                 CommitPercent(s.commitChargeKB, s.commitLimitKB), s.commitChargeKB / 1024);
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, line);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendText(menu, 0, IDM_HG_OPTIMIZE, L"Optimize Memory", L"Speicher optimieren");
  AppendText(menu, 0, IDM_HG_SETTINGS, L"Optimization Settings...", L"Optimierungseinstellungen...");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendText(menu, 0, IDM_HG_EXIT, L"Exit HeapSentry", L"HeapSentry b&eenden");
  SetMenuDefaultItem(menu, IDM_HG_SHOWHIDE, FALSE);
  return menu;
}

}  // namespace heapgauge
