#include "heapgauge/mainwindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <initializer_list>

#include "heapgauge/dialogs.h"
#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/monitorstart.h"
#include "heapgauge/monitortray.h"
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

struct RATEITEM {
  UINT id;
  DWORD ms;
  const wchar_t* english;
  const wchar_t* german;
};
const RATEITEM kRates[] = {
    {IDM_HG_RATE_3S, 3000, L"Very Low\t3 Seconds", L"Sehr niedrig\t3 Sekunden"},
    {IDM_HG_RATE_1S, 1000, L"Low\t1 Second", L"Niedrig\t1 Sekunde"},
    {IDM_HG_RATE_500MS, 500, L"Medium\t0.5 Seconds", L"Normal\t0.5 Sekunden"},
    {IDM_HG_RATE_250MS, 250, L"High\t0.25 Seconds", L"Hoch\t0.25 Sekunden"},
    {IDM_HG_RATE_100MS, 100, L"Very High\t0.1 Seconds", L"Sehr Hoch\t0.1 Sekunden"},
};

HG_MAINWINDOW* StateOf(HWND dlg) { return reinterpret_cast<HG_MAINWINDOW*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

HICON LoadIconSized(UINT id, int size) {
  return static_cast<HICON>(
      LoadImageW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// ---- figures and graph --------------------------------------------------------

void WriteFigures(HG_MAINWINDOW* state, const MEMSAMPLE& now, const MEMSAMPLE* previous) {
  HWND dlg = state->window;
  FIGURETEXT texts[24];
  const int n = FormatMainFigures(now, previous, texts, 24);
  for (int i = 0; i < n; ++i) quarl::SetDlgItemTextW(dlg, texts[i].id, texts[i].text);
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
  HG_MAINWINDOW* state = static_cast<HG_MAINWINDOW*>(mini->context);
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
void HoverGraph(HG_MAINWINDOW* state) {
  HWND control = GetDlgItem(state->window, IDC_HG_GRAPH);
  if (!state->graph || !IsWindowVisible(state->window)) return;
  if (state->graphRenderedFor == control)
    state->graph->UpdateGraph(control, nullptr, TRUE);
  else
    RenderMainGraph(state, nullptr);
}

// ---- menus ---------------------------------------------------------------------

void SetRate(HG_MAINWINDOW* state, DWORD rate) {
  state->refreshRate = rate;
  SetTimer(state->window, kRefreshTimer, EffectiveRate(rate), nullptr);
  RefreshMenu(state);
}

void AppendText(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* english, const wchar_t* german) {
  AppendMenuW(menu, MF_STRING | flags, id, quarl::HardcodeLangString(english, german));
}

// ---- commands ------------------------------------------------------------------

void ShowOrHide(HG_MAINWINDOW* state) {
  if (IsWindowVisible(state->window))
    ShowWindow(state->window, SW_HIDE);
  else
    monitor::BringToFront(state->window);
}

void Exit(HG_MAINWINDOW* state) { DestroyWindow(state->window); }

BOOL OnCommand(HG_MAINWINDOW* state, UINT id) {
  HWND dlg = state->window;
  for (const RATEITEM& r : kRates)
    if (r.id == id) {
      SetRate(state, r.ms);
      return TRUE;
    }
  switch (id) {
    case IDM_HG_HIDE:
      ShowWindow(dlg, SW_HIDE);
      return TRUE;
    case IDM_HG_EXIT:
      Exit(state);
      return TRUE;
    case IDM_HG_SHOWHIDE:
      ShowOrHide(state);
      return TRUE;
    case IDM_HG_SHOWGRAPH:
      regOptions.SetOptionBOOL(L"ShowPerfWnd", !regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE));
      return TRUE;
    case IDM_HG_ELEVATION:
      regOptions.SetOptionBOOL(L"RequestElevation", !regOptions.GetOptionBOOL(L"RequestElevation", FALSE));
      RefreshMenu(state);
      return TRUE;
    case IDM_HG_AUTOSTART:
      quarl::SetAutostartEntry(kAutostartValue, !quarl::GetAutostartEntry(kAutostartValue));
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

void OnTrayNotify(HG_MAINWINDOW* state, UINT mouse) {
  switch (mouse) {
    case WM_MOUSEMOVE:
      if (regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE)) monitor::PopUpMiniWindow(&state->mini);
      break;
    case WM_LBUTTONDBLCLK:
      OnCommand(state, IDM_HG_SHOWHIDE);
      break;
    case WM_RBUTTONUP:
      if (UINT chosen = monitor::TrackAndDestroyMenu(state->window, BuildTrayMenu(state))) OnCommand(state, chosen);
      break;
  }
}

void OnTimer(HG_MAINWINDOW* state, UINT_PTR id) {
  if (id == kRefreshTimer) {
    // Re-armed at the rate in force: the first tick comes at once.
    SetTimer(state->window, kRefreshTimer, EffectiveRate(state->refreshRate), nullptr);
    RefreshMainWindow(state);
  } else if (id == kPollTimer) {
    if (quarl::IsOpenMutexPresent()) monitor::BringToFront(state->window);
    if (quarl::IsExitMutexPresent()) Exit(state);
  }
}

void OnDrawItem(HG_MAINWINDOW* state, const DRAWITEMSTRUCT* d) {
  COLORREF mark;
  switch (d->CtlID) {
    case IDC_HG_GRAPH:
      RenderMainGraph(state, d->hDC);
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
  HBRUSH brush = CreateSolidBrush(mark);
  FillRect(d->hDC, &d->rcItem, brush);
  DeleteObject(brush);
}

// ---- set-up and end -------------------------------------------------------------

void SetUpButton(HWND dlg, int id, HICON icon) {
  HWND button = GetDlgItem(dlg, id);
  quarl::SubClassTrackButton(button, FALSE);
  SendMessageW(button, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

BOOL OnInitDialog(HWND dlg, HG_MAINWINDOW* state) {
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  state->window = dlg;
  ::SetWindowTextW(dlg, quarl::GetAppNameFull());

  state->trayIcon = LoadIconSized(IDI_HEAPGAUGE, 16);
  state->tray.Init(dlg, state->trayIcon, quarl::GetAppNameFull(), kTrayIconId, WM_TRAYNOTIFY);
  state->tray.Show();

  state->bigIcon = LoadIconSized(IDI_HEAPGAUGE, 32);
  state->smallIcon = LoadIconSized(IDI_HEAPGAUGE, 16);
  SendMessageW(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state->bigIcon));
  SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state->smallIcon));

  HMENU old = GetMenu(dlg);
  SetMenu(dlg, quarl::LoadMenuW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDM_HG_MAIN)));
  if (old) DestroyMenu(old);

  for (int id : kBoldLabels) quarl::Embold(dlg, id);
  state->refreshRate = regOptions.GetOptionDWORD(L"RefreshRate", kDefaultRate);
  SetTimer(dlg, kRefreshTimer, USER_TIMER_MINIMUM, nullptr);
  RefreshMenu(state);

  quarl::RestoreWindowPlacement(dlg, L"MainWndPlacement", FALSE, FALSE);
  monitor::KeepOnWorkArea(dlg);
  ShowWindow(GetDlgItem(dlg, IDC_HG_LIMITED), state->limitedAccess ? SW_SHOW : SW_HIDE);

  state->mini.paint = PaintMini;
  state->mini.context = state;
  state->mini.boldIds = kMiniBold;
  state->mini.boldCount = int(sizeof kMiniBold / sizeof kMiniBold[0]);
  state->mini.glassNeedsTheme = TRUE;
  monitor::CreateMiniWindow(&state->mini, quarl::GetStoredInstance(), IDD_HG_MINI, dlg);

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

void OnDestroy(HG_MAINWINDOW* state) {
  HWND dlg = state->window;
  KillTimer(dlg, kRefreshTimer);
  KillTimer(dlg, kPollTimer);
  state->tray.Delete();
  regOptions.SetOptionDWORD(L"RefreshRate", EffectiveRate(state->refreshRate));
  quarl::SaveWindowPlacement(dlg, L"MainWndPlacement");
  if (state->mini.window) DestroyWindow(state->mini.window);
  for (HICON* icon : {&state->bigIcon, &state->smallIcon, &state->trayIcon, &state->buttonIcons[0],
                      &state->buttonIcons[1], &state->buttonIcons[2]}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
  state->graphRenderedFor = nullptr;
  PostQuitMessage(0);
}

INT_PTR CALLBACK MainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return OnInitDialog(dlg, reinterpret_cast<HG_MAINWINDOW*>(lp));
  HG_MAINWINDOW* state = StateOf(dlg);
  if (!state) return FALSE;
  if (msg == monitor::TaskbarCreatedMessage()) {
    monitor::RestoreTrayIcon(&state->tray);
    return TRUE;
  }
  switch (msg) {
    case WM_TIMER:
      OnTimer(state, wp);
      return TRUE;
    case WM_COMMAND:
      return OnCommand(state, LOWORD(wp));
    case WM_TRAYNOTIFY:
      OnTrayNotify(state, LOWORD(lp));
      return TRUE;
    case WM_MOUSEMOVE:
      HoverGraph(state);
      return TRUE;
    case WM_DRAWITEM:
      OnDrawItem(state, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_SIZE:
      // Minimising hides the window to the notification area.
      if (wp == SIZE_MINIMIZED) ShowWindow(dlg, SW_HIDE);
      return TRUE;
    case WM_CLOSE:
      // The close box ends the program; the dialog's default would turn it
      // into command 2, which only hides.
      Exit(state);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(state);
      return TRUE;
  }
  return FALSE;
}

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
  return quarl::CreateDialogParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_HG_MAIN), nullptr, MainProc,
                                   reinterpret_cast<LPARAM>(state));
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
  const DWORD rate = EffectiveRate(state->refreshRate);
  for (const RATEITEM& r : kRates)
    ModifyMenuW(menu, r.id, MF_BYCOMMAND | MF_STRING | (r.ms == rate ? MF_CHECKED : MF_UNCHECKED), r.id,
                quarl::HardcodeLangString(r.english, r.german));
  ModifyMenuW(menu, IDM_HG_AUTOSTART,
              MF_BYCOMMAND | MF_STRING | (quarl::GetAutostartEntry(kAutostartValue) ? MF_CHECKED : MF_UNCHECKED),
              IDM_HG_AUTOSTART,
              quarl::HardcodeLangString(L"&Start HeapSentry with Windows", L"&Start HeapSentry mit Windows"));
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
