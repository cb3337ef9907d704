#include "loadgauge/mainwindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <initializer_list>

#include "heapgauge/monitorstart.h"
#include "loadgauge/aboutbox.h"
#include "loadgauge/layout.h"
#include "loadgauge/loadgaugeseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/loadgauge_ids.h"

namespace loadgauge {

namespace {

PFN_Ticks g_ticks = ::GetTickCount;

constexpr COLORREF kCpuFill = 0x008000, kCpuLine = 0x00FF00;
constexpr COLORREF kKernelFill = 0x000080, kKernelLine = 0x0000FF;
constexpr COLORREF kClockLine = 0x008080, kClockMark = 0x00C0C0;
constexpr COLORREF kReadFill = 0x800080, kReadLine = 0xFF00FF;
constexpr COLORREF kWriteFill = 0x808000, kWriteLine = 0xFFFF00;
constexpr COLORREF kOtherFill = 0x800000, kOtherLine = 0xFF0000;
constexpr COLORREF kTitleColour = 0xFFFFFF;
constexpr DWORD kPercentMax = 10000;

const wchar_t kAutostartValue[] = L"loadgauge";
const wchar_t kHideMinimized[] = L"HideMinimized";

const int kInfoBold[] = {IDC_LG_CPU_TITLE, IDC_LG_CPU_USAGE, IDC_LG_CPU_CLOCK};
const int kSystemBold[] = {IDC_LG_SYS_HEADING, IDC_LG_SYS_CPU,  IDC_LG_SYS_FAULTS, IDC_LG_IO_HEADING,
                           IDC_LG_IO_READS,    IDC_LG_IO_WRITES, IDC_LG_IO_OTHERS};
const int kMiniBold[] = {IDC_LG_MINI_CPU_LABEL, IDC_LG_MINI_IO_LABEL, IDC_LG_MINI_CPU, IDC_LG_MINI_IO};

using monitor::RATEITEM;
const RATEITEM kRates[] = {
    {IDM_LG_RATE_3S, 3000, L"Ve&ry Low\t3 Seconds", L"S&ehr niedrig\t3 Sekunden"},
    {IDM_LG_RATE_1S, 1000, L"&Low\t1 Second", L"Nie&drig\t1 Sekunde"},
    {IDM_LG_RATE_500MS, 500, L"&Medium\t0.5 Seconds", L"&Normal\t0.5 Sekunden"},
    {IDM_LG_RATE_250MS, 250, L"&High\t0.25 Seconds", L"&Hoch\t0.25 Sekunden"},
    {IDM_LG_RATE_100MS, 100, L"&Very High\t0.1 Seconds", L"&Sehr hoch\t0.1 Sekunden"},
};

constexpr int kRateCount = int(sizeof kRates / sizeof kRates[0]);

using monitor::LoadIconSized;

LG_MAINWINDOW* Own(monitor::MONITORWINDOW* state) { return static_cast<LG_MAINWINDOW*>(state); }

// ---- panels ---------------------------------------------------------------------

// Panels pass their owner-draw and mouse-move messages on to the main window,
// which tells the controls apart by their panel.
INT_PTR CALLBACK PanelProc(HWND panel, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_DRAWITEM:
    case WM_MOUSEMOVE:
      SendMessageW(GetParent(panel), msg, wp, lp);
      return TRUE;
  }
  return FALSE;
}

HWND CreatePanel(HWND dlg, int id, const int* bold, int boldCount) {
  HWND panel = quarl::CreateDialogParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(id), dlg, PanelProc, 0);
  for (int i = 0; panel && i < boldCount; ++i) quarl::Embold(panel, bold[i]);
  return panel;
}

SIZE SizeOf(HWND panel) {
  RECT r = {};
  if (panel) GetWindowRect(panel, &r);
  return {r.right - r.left, r.bottom - r.top};
}

void CreatePanels(LG_MAINWINDOW* state) {
  HWND dlg = state->window;
  const int processors = state->counters ? state->counters->GetProcessorCount() : 0;
  state->slotCount = SlotsInUse(processors);
  for (int i = 0; i < state->slotCount; ++i) {
    LG_SLOT& s = state->slots[i];
    s.graphPanel = CreatePanel(dlg, IDD_LG_CPU_GRAPH, nullptr, 0);
    InitProcessorGraph(&state->cpuGraphs[i]);
  }
  state->ioPanel = CreatePanel(dlg, IDD_LG_IO_GRAPH, nullptr, 0);
  for (int i = 0; i < state->slotCount; ++i) {
    LG_SLOT& s = state->slots[i];
    s.infoPanel = CreatePanel(dlg, IDD_LG_CPU_INFO, kInfoBold, int(sizeof kInfoBold / sizeof kInfoBold[0]));
    wchar_t title[64];
    FormatProcessorTitle(title, 64, i + 1);
    quarl::SetDlgItemTextW(s.infoPanel, IDC_LG_CPU_TITLE, title);
  }
  state->systemPanel = CreatePanel(dlg, IDD_LG_SYSTEM, kSystemBold, int(sizeof kSystemBold / sizeof kSystemBold[0]));

  PANELSIZES sizes;
  sizes.cpuGraph = SizeOf(state->slotCount ? state->slots[0].graphPanel : nullptr);
  sizes.ioGraph = SizeOf(state->ioPanel);
  sizes.cpuInfo = SizeOf(state->slotCount ? state->slots[0].infoPanel : nullptr);
  sizes.system = SizeOf(state->systemPanel);
  const PANELLAYOUT l = LayoutPanels(processors, sizes);
  const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
  for (int i = 0; i < l.slots; ++i) {
    SetWindowPos(state->slots[i].graphPanel, nullptr, l.cpuGraph[i].x, l.cpuGraph[i].y, 0, 0, flags);
    SetWindowPos(state->slots[i].infoPanel, nullptr, l.cpuInfo[i].x, l.cpuInfo[i].y, 0, 0, flags);
  }
  SetWindowPos(state->ioPanel, nullptr, l.ioGraph.x, l.ioGraph.y, 0, 0, flags);
  SetWindowPos(state->systemPanel, nullptr, l.system.x, l.system.y, 0, 0, flags);

  // The client area ends below the last panel; the width stays.
  RECT client, window;
  GetClientRect(dlg, &client);
  GetWindowRect(dlg, &window);
  const LONG height = (window.bottom - window.top) - client.bottom + l.bottom;
  SetWindowPos(dlg, nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- figures and graphs -------------------------------------------------------

void PaintMini(monitor::MINIWINDOW* mini, HDC dc) {
  LG_MAINWINDOW* state = Own(static_cast<monitor::MONITORWINDOW*>(mini->context));
  HWND dlg = mini->window;
  wchar_t text[64];
  FormatMiniCpu(text, 64, state->last);
  quarl::SetDlgItemTextW(dlg, IDC_LG_MINI_CPU, text);
  FormatMiniTransfer(text, 64, state->last);
  quarl::SetDlgItemTextW(dlg, IDC_LG_MINI_IO, text);
  quarl::PERFGRAPH* g = state->ioGraph;
  HWND control = GetDlgItem(dlg, IDC_LG_MINI_GRAPH);
  if (!g || !control || !g->RenderOpen(control, dc, 0)) return;
  g->RenderFill(kOtherFill, 5);
  g->RenderFill(kCpuFill, 3);
  g->RenderFill(kKernelFill, 4);
  g->RenderGrid();
  g->RenderLine(kOtherLine, 5);
  g->RenderLine(kKernelLine, 4);
  g->RenderLine(kCpuLine, 3);
  g->RenderClose();
  state->ioRenderedFor = control;
}

// The readouts follow the mouse; a kept I/O surface that shows the mini
// window's picture is drawn anew instead of copied.
void HoverGraphs(monitor::MONITORWINDOW* shared) {
  LG_MAINWINDOW* state = Own(shared);
  if (!IsWindowVisible(state->window)) return;
  HWND io = GetDlgItem(state->ioPanel, IDC_LG_IO_GRAPH);
  if (state->ioGraph) {
    if (state->ioRenderedFor == io)
      state->ioGraph->UpdateGraph(io, nullptr, FALSE);
    else
      RenderIoGraph(state, nullptr);
  }
  for (int i = 0; i < state->slotCount; ++i)
    state->cpuGraphs[i].UpdateGraph(GetDlgItem(state->slots[i].graphPanel, IDC_LG_CPU_GRAPH), nullptr, TRUE);
}

void OnDrawItem(monitor::MONITORWINDOW* shared, const DRAWITEMSTRUCT* d) {
  LG_MAINWINDOW* state = Own(shared);
  HWND panel = GetParent(d->hwndItem);
  if (panel == state->ioPanel && d->CtlID == IDC_LG_IO_GRAPH) {
    RenderIoGraph(state, d->hDC);
    return;
  }
  for (int i = 0; i < state->slotCount; ++i)
    if (panel == state->slots[i].graphPanel && d->CtlID == IDC_LG_CPU_GRAPH) {
      RenderProcessorGraph(state, i, d->hDC);
      return;
    }
  COLORREF mark = CLR_INVALID;
  bool info = false;
  for (int i = 0; i < state->slotCount; ++i) info = info || panel == state->slots[i].infoPanel;
  if (info) {
    if (d->CtlID == IDC_LG_MARK_CPU) mark = kCpuLine;
    if (d->CtlID == IDC_LG_MARK_KERNEL) mark = kKernelLine;
    if (d->CtlID == IDC_LG_MARK_CLOCK) mark = kClockMark;
  } else if (panel == state->systemPanel) {
    if (d->CtlID == IDC_LG_MARK_READ) mark = kReadLine;
    if (d->CtlID == IDC_LG_MARK_WRITE) mark = kWriteLine;
    if (d->CtlID == IDC_LG_MARK_OTHER) mark = kOtherLine;
  }
  if (mark != CLR_INVALID) monitor::FillMark(d, mark);
}

// ---- commands ------------------------------------------------------------------

void RefreshMenuOf(monitor::MONITORWINDOW* state) { RefreshMenu(Own(state)); }

BOOL OnCommand(monitor::MONITORWINDOW* shared, UINT id) {
  LG_MAINWINDOW* state = Own(shared);
  HWND dlg = state->window;
  if (monitor::OnRateCommand(state, kRates, kRateCount, id, RefreshMenuOf)) return TRUE;
  switch (id) {
    case IDM_LG_SHOWHIDE:
    case IDM_LG_HIDE:
      monitor::ShowOrHide(dlg);
      return TRUE;
    case IDM_LG_EXIT_ALT:  // also Escape
    case IDM_LG_EXIT:
      DestroyWindow(dlg);
      return TRUE;
    case IDM_LG_AUTOSTART:
      monitor::ToggleAutostart(kAutostartValue);
      RefreshMenu(state);
      return TRUE;
    case IDM_LG_HIDEMINIMIZED:
      monitor::ToggleOption(kHideMinimized, TRUE);
      RefreshMenu(state);
      return TRUE;
    case IDM_LG_SHOWGRAPH:
      monitor::ToggleOption(L"ShowPerfWnd", TRUE);
      return TRUE;
    case IDM_LG_LANGUAGE:
      quarl::LanguageSettingsDialog(dlg);
      return TRUE;
    case IDM_LG_ABOUT:
      ShowAbout(dlg);
      return TRUE;
    case IDM_LG_HOMEPAGE:
      monitor::OpenHomePage(dlg);
      return TRUE;
    case IDM_LG_UPDATES:
      monitor::OpenUpdatePage(dlg, L"loadsentry");
      return TRUE;
  }
  return FALSE;
}

// ---- set-up and end -------------------------------------------------------------

BOOL OnInitDialog(monitor::MONITORWINDOW* shared) {
  LG_MAINWINDOW* state = Own(shared);
  HWND dlg = state->window;
  state->bigIcon = LoadIconSized(IDI_LOADGAUGE, 32);
  state->smallIcon = LoadIconSized(IDI_LOADGAUGE, 16);
  state->ioIcon = LoadIconSized(IDI_LG_IO, 16);
  monitor::SetUpFrame(dlg, state->bigIcon, state->smallIcon, IDM_LG_MAIN);
  SetTimer(dlg, kPollTimer, kPollMs, nullptr);

  CreatePanels(state);

  state->trayIcon = LoadIconSized(IDI_LOADGAUGE, 16);
  monitor::ShowTrayIcon(state, state->trayIcon, kTrayIconId);
  monitor::StartRefreshing(state, 0);
  RefreshMenu(state);
  quarl::RestoreWindowPlacement(dlg, L"MainWndPlacement", FALSE, TRUE);
  monitor::KeepOnWorkArea(dlg);
  if (!state->autostart) ShowWindow(dlg, SW_SHOW);

  monitor::SetUpMiniWindow(state, IDD_LG_MINI, PaintMini, kMiniBold, int(sizeof kMiniBold / sizeof kMiniBold[0]),
                           FALSE);
  return FALSE;
}

void OnDestroy(monitor::MONITORWINDOW* shared) {
  LG_MAINWINDOW* state = Own(shared);
  monitor::DestroyIcons({&state->bigIcon, &state->smallIcon, &state->trayIcon, &state->ioIcon});
  state->ioRenderedFor = nullptr;
}

void Refresh(monitor::MONITORWINDOW* state) { RefreshMainWindow(Own(state)); }
HMENU TrayMenu(monitor::MONITORWINDOW* state) { return BuildTrayMenu(Own(state)); }

const monitor::MONITORCALLS kCalls = {OnInitDialog, Refresh,   OnCommand,       HoverGraphs, OnDrawItem,
                                      TrayMenu,     OnDestroy, IDM_LG_SHOWHIDE, FALSE,       kHideMinimized};

}  // namespace

PFN_Ticks SetTickSource(PFN_Ticks fn) {
  PFN_Ticks old = g_ticks;
  g_ticks = fn ? fn : ::GetTickCount;
  return old;
}

BOOL InitIoGraph(quarl::PERFGRAPH* g) {
  if (!g->Init(kGraphSpanMs, kGraphIntervalMs, 6)) return FALSE;
  using quarl::HardcodeLangString;
  g->SetRegisterDisplayInfo(HardcodeLangString(L"I/O Read Transfer", L"E/A 'Lesen' Transfer"), L"KB/s", 1024,
                            kReadLine, 0);
  g->SetRegisterDisplayInfo(HardcodeLangString(L"I/O Write Transfer", L"E/A 'Schreiben' Transfer"), L"KB/s", 1024,
                            kWriteLine, 1);
  g->SetRegisterDisplayInfo(HardcodeLangString(L"I/O Other Transfer", L"E/A 'Anderer' Transfer"), L"KB/s", 1024,
                            kOtherLine, 2);
  g->SetRegisterDisplayInfo(L"", L"", 1, kCpuLine, 3);
  g->SetRegisterDisplayInfo(L"", L"", 1, kKernelLine, 4);
  g->SetRegisterDisplayInfo(L"", L"", 1, kOtherLine, 5);
  g->SetScaleMax(100, 3);
  g->SetScaleMax(100, 4);
  return TRUE;
}

BOOL InitProcessorGraph(quarl::PERFGRAPH* g) {
  if (!g->Init(kGraphSpanMs, kGraphIntervalMs, 3)) return FALSE;
  using quarl::HardcodeLangString;
  g->SetRegisterDisplayInfo(HardcodeLangString(L"CPU Usage", L"CPU Auslastung"), L"%", 100, kCpuLine, 0);
  g->SetRegisterDisplayInfo(HardcodeLangString(L"System CPU Usage", L"System CPU Auslastung"), L"%", 100,
                            kKernelLine, 1);
  g->SetRegisterDisplayInfo(L"", L"", 1, kClockLine, 2);
  g->SetScaleMax(kPercentMax, 0);
  g->SetScaleMax(kPercentMax, 1);
  return TRUE;
}

HWND CreateMainWindow(LG_MAINWINDOW* state) {
  state->calls = &kCalls;
  return monitor::CreateMonitorWindow(state, IDD_LG_MAIN);
}

void RenderProcessorGraph(LG_MAINWINDOW* state, int slot, HDC dc) {
  if (slot < 0 || slot >= state->slotCount) return;
  quarl::PERFGRAPH& g = state->cpuGraphs[slot];
  HWND control = GetDlgItem(state->slots[slot].graphPanel, IDC_LG_CPU_GRAPH);
  if (!control || !g.RenderOpen(control, dc, 0)) return;
  g.RenderFill(kCpuFill, 0);
  g.RenderFill(kKernelFill, 1);
  g.RenderGrid();
  g.RenderLine(kClockLine, 2);
  g.RenderLine(kKernelLine, 1);
  g.RenderLine(kCpuLine, 0);
  g.RenderIcon(state->smallIcon);
  wchar_t title[64];
  quarl::FormatW(title, 64, quarl::HardcodeLangString(L"Processor %i", L"Prozessor %i"), slot + 1);
  g.RenderTitle(title, kTitleColour);
  g.RenderCloseEx(TRUE);
}

void RenderIoGraph(LG_MAINWINDOW* state, HDC dc) {
  quarl::PERFGRAPH* g = state->ioGraph;
  HWND control = GetDlgItem(state->ioPanel, IDC_LG_IO_GRAPH);
  if (!g || !control || !g->RenderOpen(control, dc, 0)) return;
  g->RenderFill(kOtherFill, 2);
  g->RenderFill(kWriteFill, 1);
  g->RenderFill(kReadFill, 0);
  g->RenderGrid();
  g->RenderLine(kReadLine, 0);
  g->RenderLine(kWriteLine, 1);
  g->RenderLine(kOtherLine, 2);
  g->RenderTitle(quarl::HardcodeLangString(L"I/O History", L"E/A Verlauf"), kTitleColour);
  g->RenderIcon(state->ioIcon);
  g->RenderCloseEx(FALSE);
  state->ioRenderedFor = control;
}

void RefreshMainWindow(LG_MAINWINDOW* state) {
  kinetra::_SYSPERFINFO* c = state->counters;
  if (!c) return;
  c->Update();
  const DWORD now = g_ticks();
  FIGURETEXT texts[16];
  for (int i = 0; i < state->slotCount; ++i) {
    CPUSAMPLE cpu;
    ReadProcessor(*c, BYTE(i), &cpu);
    const CPUREGS r = ProcessorRegisters(cpu);
    quarl::PERFGRAPH& g = state->cpuGraphs[i];
    g.SetDataPoint(r.usage, now, 0);
    g.SetDataPoint(r.kernel, now, 1);
    g.SetDataPoint(r.mhz, now, 2);
    // No maximum: the clock register keeps its automatic scale.
    g.SetScaleMax(r.maxMhz, 2);
    monitor::WriteFigures(state->slots[i].infoPanel, texts, FormatProcessorFigures(cpu, texts, 16));
  }
  SYSSAMPLE sys;
  ReadSystem(*c, &sys);
  state->last = sys;
  monitor::WriteFigures(state->systemPanel, texts, FormatSystemFigures(sys, texts, 16));
  if (quarl::PERFGRAPH* g = state->ioGraph) {
    const IOREGS r = IoRegisters(sys);
    const DWORD values[6] = {r.read, r.write, r.other, r.cpu, r.kernel, r.sum};
    for (DWORD reg = 0; reg < 6; ++reg) g->SetDataPoint(values[reg], now, reg);
  }
  if (!IsWindowVisible(state->window)) return;
  for (int i = 0; i < state->slotCount; ++i) RenderProcessorGraph(state, i, nullptr);
  RenderIoGraph(state, nullptr);
}

void RefreshMenu(LG_MAINWINDOW* state) {
  HMENU menu = GetMenu(state->window);
  if (!menu) return;
  monitor::CheckRateItems(menu, kRates, kRateCount, state->refreshRate);
  monitor::SetCheckItem(menu, IDM_LG_HIDEMINIMIZED, regOptions.GetOptionBOOL(kHideMinimized, TRUE),
                        L"&Hide when Minimized", L"Ausblenden, wenn minimiert");
  monitor::SetCheckItem(menu, IDM_LG_AUTOSTART, quarl::GetAutostartEntry(kAutostartValue),
                        L"&Start LoadSentry with Windows", L"LoadSentry mit Windows &starten");
  DrawMenuBar(state->window);
}

HMENU BuildTrayMenu(LG_MAINWINDOW* state) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  using quarl::HardcodeLangString;
  AppendMenuW(menu, MF_STRING, IDM_LG_SHOWHIDE,
              IsWindowVisible(state->window) ? HardcodeLangString(L"Hide LoadSentry", L"LoadSentry minimieren")
                                             : HardcodeLangString(L"Show LoadSentry", L"LoadSentry anzeigen"));
  AppendMenuW(menu, MF_STRING | (regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE) ? MF_CHECKED : MF_UNCHECKED),
              IDM_LG_SHOWGRAPH,
              HardcodeLangString(L"Show System Performance Graph", L"System Performance Diagramm anzeigen"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_LG_EXIT_ALT, HardcodeLangString(L"Exit LoadSentry", L"LoadSentry beenden"));
  SetMenuDefaultItem(menu, IDM_LG_SHOWHIDE, FALSE);
  return menu;
}

}  // namespace loadgauge
