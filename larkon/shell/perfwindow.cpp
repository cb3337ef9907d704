#include "larkon/shell/perfwindow.h"

#include "larkon/shell/icontable.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/statusrules.h"
#include "quarl/appinfo.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {
void UpdatePerfWindow(_PERFWINDOW* w);

constexpr uint32_t kTag1 = quarl::Sig('P', 'E', 'R', 'F');
constexpr uint32_t kTag2 = quarl::Sig('W', 'N', 'D', '_');

BOOL IsPerfWindow(const _PERFWINDOW* w) { return w && quarl::HeaderIs(w->header, kTag1, kTag2); }

// Glass is drawn only where the system offers it; elsewhere the window goes
// translucent and frameless.
BOOL Glassy() { return MainWindowEnv().isVistaOrLater() && quarl::IsThemeActive(); }

void ExtendGlass(HWND window) {
  struct MARGINS_ {
    int left, right, top, bottom;
  };
  using PFN = HRESULT(WINAPI*)(HWND, const MARGINS_*);
  static PFN extend = quarl::BindProc<PFN>(LoadLibraryW(L"dwmapi.dll"), "DwmExtendFrameIntoClientArea");
  if (!extend) return;
  const MARGINS_ m = {0, 0, 0, 47};
  extend(window, &m);
}

void MakeLayered(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  LONG style = GetWindowLongW(window, GWL_STYLE) & ~(WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME);
  SetWindowLongW(window, GWL_STYLE, style);
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(window, 0, 192, LWA_ALPHA);
  // The client area keeps its size without the frame.
  RECT outer = client;
  AdjustWindowRectEx(&outer, DWORD(style), FALSE, DWORD(GetWindowLongW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The taskbar's edge, read off how the work area lies within the screen.
TASKBAREDGE TaskbarEdge(const RECT& screen, const RECT& work) {
  if (work.top > screen.top) return TASKBAREDGE::Top;
  if (work.left > screen.left) return TASKBAREDGE::Left;
  if (work.right < screen.right) return TASKBAREDGE::Right;
  return TASKBAREDGE::Bottom;
}

void Position(_PERFWINDOW* w) {
  PLACEMENT p = {};
  GetWindowRect(GetDesktopWindow(), &p.screen);
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &p.workArea, 0)) p.workArea = p.screen;
  p.taskbar = TaskbarEdge(p.screen, p.workArea);
  RECT rc;
  GetWindowRect(w->window, &rc);
  p.window = {rc.right - rc.left, rc.bottom - rc.top};
  const RECT& a = w->anchor;
  p.hasAnchor = a.left || a.top || a.right || a.bottom;
  p.anchor = a;
  p.vista = MainWindowEnv().isVistaOrLater();
  p.themed = quarl::IsThemeActive();
  const POINT at = PlacePerfWindow(p);
  SetWindowPos(w->window, nullptr, at.x, at.y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

void SetTexts(_PERFWINDOW* w) {
  HWND dlg = w->window;
  const BOOL cpu = w->kind == PERFKIND::Cpu;
  ::SetWindowTextW(dlg, cpu ? LanguagePair(L"CPU Usage History", L"Verlauf der CPU Auslastung")
                            : LanguagePair(L"Memory Usage History", L"Verlauf der Speicherauslastung"));
  ::SetDlgItemTextW(dlg, IDC_PERF_LABEL1,
                    cpu ? LanguagePair(L"CPU Usage:", L"CPU Auslastung:") : LanguagePair(L"Physical Memory:", L"Physikalisch:"));
  ::SetDlgItemTextW(dlg, IDC_PERF_LABEL2, cpu ? LanguagePair(L"Context Switches:", L"Kontextwechsel:")
                                              : LanguagePair(L"Paged Memory:", L"Ausgelagert:"));
  HICON icon = TableIcon(cpu ? IDI_CPU : IDI_MEMORY, TRUE);
  SendDlgItemMessageW(dlg, IDC_PERF_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(TableIcon(cpu ? IDI_CPU : IDI_MEMORY)));
}

BOOL OnInit(HWND dlg, _PERFWINDOW* w) {
  w->window = dlg;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  SetTexts(w);
  if (Glassy())
    ExtendGlass(dlg);
  else
    MakeLayered(dlg);
  Position(w);
  for (int id : {IDC_PERF_LABEL1, IDC_PERF_LABEL2, IDC_PERF_VALUE1, IDC_PERF_VALUE2}) quarl::Embold(dlg, id);
  return FALSE;
}

void PassMouseToGraph(_PERFWINDOW* w) {
  HWND graph = GetDlgItem(w->window, IDC_PERF_GRAPH);
  if (!graph || !w->graph) return;
  HDC dc = GetDC(graph);
  w->graph->UpdateGraph(graph, dc, TRUE);
  ReleaseDC(graph, dc);
}

void OnHideTimer(_PERFWINDOW* w) {
  POINT now;
  if (!StatusTrayEnv().cursorPos(&now)) return;
  RECT rc;
  GetWindowRect(w->window, &rc);
  if ((now.x == w->cursor.x && now.y == w->cursor.y) || PtInRect(&rc, now)) return;
  HidePerfWindow(w);
}

void Pin(_PERFWINDOW* w) {
  KillTimer(w->window, kTimerPerfHide);
  SetWindowLongW(w->window, GWL_STYLE, GetWindowLongW(w->window, GWL_STYLE) | WS_SYSMENU);
  SetWindowPos(w->window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Unpin(_PERFWINDOW* w) {
  SetWindowLongW(w->window, GWL_STYLE, GetWindowLongW(w->window, GWL_STYLE) & ~WS_SYSMENU);
  SetWindowPos(w->window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ShowWindow(w->window, SW_HIDE);
}

INT_PTR CALLBACK PerfDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return OnInit(dlg, reinterpret_cast<_PERFWINDOW*>(lp));
  auto w = reinterpret_cast<_PERFWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
  if (!IsPerfWindow(w)) return FALSE;
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerPerfHide) OnHideTimer(w);
      return TRUE;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      if (!IsPerfWindowPinned(w)) Pin(w);
      return FALSE;  // the press still moves the window
    case WM_NCHITTEST: {
      // The whole client area drags the window as its caption does.
      LRESULT hit = DefWindowProcW(dlg, msg, wp, lp);
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, hit == HTCLIENT ? HTCAPTION : hit);
      return TRUE;
    }
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      PassMouseToGraph(w);
      return FALSE;
    case WM_DRAWITEM:
      // A window shown between two refresh cycles shows its history at once.
      if (wp != IDC_PERF_GRAPH) return FALSE;
      DrawPerfGraph(w, reinterpret_cast<const DRAWITEMSTRUCT*>(lp)->hDC);
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
      SetTextColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
      SetBkColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 0));
      return reinterpret_cast<INT_PTR>(g_perfWindowBrush ? g_perfWindowBrush : GetStockObject(BLACK_BRUSH));
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) != SC_CLOSE) return FALSE;
      Unpin(w);
      return TRUE;
    case WM_CLOSE:
      Unpin(w);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

_PERFWINDOW* CreatePerfWindow(PERFKIND kind, quarl::PERFGRAPH* graph) {
  auto w = static_cast<_PERFWINDOW*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(_PERFWINDOW)));
  if (!w) return nullptr;
  quarl::HeaderSet(w->header, kTag1, kTag2, QUARL_CALLER_ADDRESS(), sizeof(_PERFWINDOW));
  w->kind = kind;
  w->graph = graph;
  g_langModule.LoadDialogParam(IDD_PERF_WINDOW, nullptr, PerfDialogProc, reinterpret_cast<LPARAM>(w));
  return w;
}

void DestroyPerfWindow(_PERFWINDOW* w) {
  if (!IsPerfWindow(w) || !w->window) return;
  HWND window = w->window;
  w->window = nullptr;
  DestroyWindow(window);
}

void FreePerfWindow(_PERFWINDOW** pw) {
  _PERFWINDOW* w = *pw;
  *pw = nullptr;
  if (!IsPerfWindow(w)) return;
  if (w->window && IsWindow(w->window)) DestroyWindow(w->window);
  quarl::HeaderMarkDeleted(w->header);
  HeapFree(GetProcessHeap(), 0, w);
}

BOOL IsPerfWindowPinned(const _PERFWINDOW* w) {
  return IsPerfWindow(w) && w->window && (GetWindowLongW(w->window, GWL_STYLE) & WS_SYSMENU) != 0;
}

void ShowPerfWindow(_PERFWINDOW* w, const RECT* anchor) {
  if (!IsPerfWindow(w) || !w->window || IsPerfWindowPinned(w) || w->menuOpen) return;
  SetTimer(w->window, kTimerPerfHide, kPerfHideMs, nullptr);
  w->anchor = anchor ? *anchor : RECT{};
  Position(w);
  if (!StatusTrayEnv().cursorPos(&w->cursor)) w->cursor = {};
  UpdatePerfWindow(w);
  ShowWindow(w->window, SW_SHOWNOACTIVATE);
}

void HidePerfWindow(_PERFWINDOW* w) {
  if (!IsPerfWindow(w) || !w->window || IsPerfWindowPinned(w)) return;
  KillTimer(w->window, kTimerPerfHide);
  if (!IsWindowVisible(w->window)) return;
  // Hidden without a change of activation: a menu about to open must keep it.
  SetWindowPos(w->window, nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

void FormatPerfValues(PERFKIND kind, wchar_t* first, wchar_t* second, size_t cch) {
  kinetra::_SYSPERFINFO& c = g_sysPerf;
  if (kind == PERFKIND::Cpu) {
    quarl::FormatW(first, cch, L"%.0f %%", c.GetCPUUsage());
    quarl::FormatW(second, cch, L"%u/s", c.GetContextSwitchDelta());
    return;
  }
  FormatMemoryFigure(PhysicalMemoryFigure(c.GetPhysicalMemoryTotalKB(), c.GetPhysicalMemoryAvailableKB()), first,
                     cch);
  FormatMemoryFigure(CommitFigure(c.GetCommitChargeTotalKB(), c.GetCommitChargeLimitKB()), second, cch);
}

namespace {
void UpdatePerfWindow(_PERFWINDOW* w) {
  HWND dlg = w->window;
  wchar_t first[64], second[64];
  FormatPerfValues(w->kind, first, second, 64);
  quarl::SetDlgItemTextW(dlg, IDC_PERF_VALUE1, first);
  quarl::SetDlgItemTextW(dlg, IDC_PERF_VALUE2, second);
  DrawPerfGraph(w, nullptr);
}
}  // namespace

void RefreshPerfWindow(_PERFWINDOW* w) {
  // A hidden window costs nothing: its history goes on without it, and showing
  // it writes its figures and draws its graph first.
  if (!IsPerfWindow(w) || !w->window || !IsWindowVisible(w->window)) return;
  UpdatePerfWindow(w);
}

void DrawPerfGraph(_PERFWINDOW* w, HDC dc) {
  HWND graphWindow = w->window ? GetDlgItem(w->window, IDC_PERF_GRAPH) : nullptr;
  quarl::PERFGRAPH* g = w->graph;
  if (!graphWindow || !g || !g->RenderOpen(graphWindow, dc, 500)) return;
  if (w->kind == PERFKIND::Cpu) {
    g->RenderFill(0x008080, 2);
    g->RenderFill(0x008000, 0);
    g->RenderFill(0x000080, 1);
    g->RenderGrid();
    g->RenderLine(0x00FF00, 0);
    g->RenderLine(0x0000FF, 1);
    g->RenderLine(0x00FFFF, 2);
  } else {
    g->RenderFill(0x008080, 1);
    g->RenderFill(0x008000, 0);
    g->RenderFill(0x000080, 2);
    g->RenderGrid();
    g->RenderLine(0x00FF00, 0);
    g->RenderLine(0x0000FF, 2);
    g->RenderLine(0x00FFFF, 1);
  }
  g->RenderCloseEx(0);
}

}  // namespace larkon
