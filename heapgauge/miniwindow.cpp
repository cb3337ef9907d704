#include "heapgauge/miniwindow.h"

#include <shellapi.h>

#include "heapgauge/monitorseams.h"
#include "heapgauge/monitorstart.h"
#include "quarl/base/procaddr.h"
#include "quarl/language.h"
#include "quarl/winhelpers.h"

namespace monitor {

namespace {

PFN_CursorPos g_cursor = ::GetCursorPos;

constexpr BYTE kClassicAlpha = 192;

MINIWINDOW* StateOf(HWND dlg) { return reinterpret_cast<MINIWINDOW*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

struct GLASSMARGINS {
  int left, right, top, bottom;
};

BOOL ExtendGlass(HWND dlg) {
  using PFN = HRESULT(WINAPI*)(HWND, const GLASSMARGINS*);
  // Looked up at run time: the library exists from Vista on only.
  static PFN extend = quarl::BindProc<PFN>(LoadLibraryW(L"dwmapi.dll"), "DwmExtendFrameIntoClientArea");
  const GLASSMARGINS m = {0, 0, 0, kMiniGlassBottom};
  return extend && SUCCEEDED(extend(dlg, &m));
}

void SetStyleBits(HWND dlg, LONG_PTR add, LONG_PTR remove) {
  LONG_PTR style = GetWindowLongPtrW(dlg, GWL_STYLE);
  SetWindowLongPtrW(dlg, GWL_STYLE, (style | add) & ~remove);
  SetWindowPos(dlg, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The older look: a shadow, a translucent window without a caption, as large
// as its client area was.
void SetUpClassic(HWND dlg) {
  SetClassLongPtrW(dlg, GCL_STYLE, GetClassLongPtrW(dlg, GCL_STYLE) | CS_DROPSHADOW);
  SetWindowLongPtrW(dlg, GWL_EXSTYLE, GetWindowLongPtrW(dlg, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(dlg, 0, kClassicAlpha, LWA_ALPHA);
  RECT client;
  GetClientRect(dlg, &client);
  SetWindowLongPtrW(dlg, GWL_STYLE, GetWindowLongPtrW(dlg, GWL_STYLE) & ~LONG_PTR(WS_CAPTION));
  SetWindowPos(dlg, nullptr, 0, 0, client.right, client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL OnInit(HWND dlg, MINIWINDOW* mini) {
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(mini));
  mini->window = dlg;
  mini->pinned = FALSE;
  if (!mini->black) mini->black = CreateSolidBrush(RGB(0, 0, 0));
  const BOOL wantGlass = IsVistaOrLater() && (!mini->glassNeedsTheme || quarl::IsThemeActive());
  mini->glass = wantGlass && ExtendGlass(dlg);
  if (!mini->glass) SetUpClassic(dlg);
  for (int i = 0; i < mini->boldCount; ++i) quarl::Embold(dlg, mini->boldIds[i]);
  SetTimer(dlg, kMiniContentTimer, kMiniTimerMs, nullptr);
  return FALSE;
}

void OnTimer(HWND dlg, MINIWINDOW* mini, UINT_PTR id) {
  if (id == kMiniContentTimer) {
    if (IsWindowVisible(dlg) && mini->paint) mini->paint(mini, nullptr);
  } else if (id == kMiniHideTimer) {
    // A tick already queued when the window was pinned.
    if (mini->pinned) {
      KillTimer(dlg, kMiniHideTimer);
      return;
    }
    POINT cursor = {};
    g_cursor(&cursor);
    RECT wr;
    GetWindowRect(dlg, &wr);
    if (!MiniWindowKeeps(cursor, mini->popupCursor, wr)) {
      KillTimer(dlg, kMiniHideTimer);
      ShowWindow(dlg, SW_HIDE);
    }
  }
}

void Pin(HWND dlg, MINIWINDOW* mini) {
  if (mini->pinned) return;
  mini->pinned = TRUE;
  KillTimer(dlg, kMiniHideTimer);
  SetStyleBits(dlg, WS_SYSMENU, 0);
}

INT_PTR CALLBACK MiniProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return OnInit(dlg, reinterpret_cast<MINIWINDOW*>(lp));
  MINIWINDOW* mini = StateOf(dlg);
  if (!mini) return FALSE;
  switch (msg) {
    case WM_TIMER:
      OnTimer(dlg, mini, wp);
      return TRUE;
    case WM_NCHITTEST: {
      // The whole client area acts as the caption: the window can be dragged.
      LRESULT hit = DefWindowProcW(dlg, msg, wp, lp);
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, hit == HTCLIENT ? HTCAPTION : hit);
      return TRUE;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      Pin(dlg, mini);
      return FALSE;  // the system still drags it
    case WM_DRAWITEM:
      if (mini->paint) mini->paint(mini, reinterpret_cast<const DRAWITEMSTRUCT*>(lp)->hDC);
      return TRUE;
    case WM_CLOSE:
      CloseMiniWindow(mini);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) CloseMiniWindow(mini);
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<INT_PTR>(mini->black);
    }
    case WM_DESTROY:
      KillTimer(dlg, kMiniContentTimer);
      KillTimer(dlg, kMiniHideTimer);
      if (mini->black) DeleteObject(mini->black);
      mini->black = nullptr;
      mini->window = nullptr;
      return FALSE;
  }
  return FALSE;
}

}  // namespace

PFN_CursorPos SetMiniCursorSource(PFN_CursorPos fn) {
  PFN_CursorPos old = g_cursor;
  g_cursor = fn ? fn : ::GetCursorPos;
  return old;
}

POINT MiniWindowPosition(const RECT& work, SIZE window, UINT edge, BOOL vistaOrLater) {
  const LONG side = vistaOrLater ? 16 : 8;
  const LONG bottom = vistaOrLater ? 16 : 6;
  POINT p = {work.right - side - window.cx, work.bottom - bottom - window.cy};
  if (edge == ABE_TOP) p.y = work.top + bottom;
  if (edge == ABE_LEFT) p.x = work.left + side;
  return p;
}

UINT TaskbarEdge() {
  APPBARDATA abd = {};
  abd.cbSize = sizeof abd;
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &abd) || IsRectEmpty(&abd.rc)) return ABE_BOTTOM;
  return abd.uEdge <= ABE_BOTTOM ? abd.uEdge : ABE_BOTTOM;
}

BOOL MiniWindowKeeps(POINT cursor, POINT popupCursor, const RECT& window) {
  return (cursor.x == popupCursor.x && cursor.y == popupCursor.y) || PtInRect(&window, cursor);
}

HWND CreateMiniWindow(MINIWINDOW* mini, HINSTANCE module, int dialogId, HWND owner) {
  return quarl::CreateDialogParamW(module, MAKEINTRESOURCEW(dialogId), owner, MiniProc, reinterpret_cast<LPARAM>(mini));
}

void PopUpMiniWindow(MINIWINDOW* mini) {
  HWND dlg = mini->window;
  if (!dlg || mini->pinned) return;
  RECT wr;
  GetWindowRect(dlg, &wr);
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const SIZE size = {wr.right - wr.left, wr.bottom - wr.top};
  const POINT at = MiniWindowPosition(work, size, TaskbarEdge(), IsVistaOrLater());
  g_cursor(&mini->popupCursor);
  SetWindowPos(dlg, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Fresh content at once, not only at the next content tick.
  if (mini->paint) mini->paint(mini, nullptr);
  SetTimer(dlg, kMiniHideTimer, kMiniTimerMs, nullptr);
}

void CloseMiniWindow(MINIWINDOW* mini) {
  HWND dlg = mini->window;
  if (!dlg) return;
  KillTimer(dlg, kMiniHideTimer);
  if (mini->pinned) {
    mini->pinned = FALSE;
    SetStyleBits(dlg, 0, WS_SYSMENU);
  }
  ShowWindow(dlg, SW_HIDE);
}

}  // namespace monitor
