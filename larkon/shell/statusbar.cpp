#include "larkon/shell/statusbar.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "larkon/shell/icontable.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/perfwindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/shellui.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

_TRAY g_tray;

namespace {

constexpr uint32_t kTag1 = quarl::Sig('S', 'T', 'A', 'T');
constexpr uint32_t kTag2 = quarl::Sig('U', 'S', 'B', 'R');
constexpr UINT_PTR kBalloonTool = 3;

BOOL IsStatusBar(const _STATUSBAR* b) { return b && quarl::HeaderIs(b->header, kTag1, kTag2); }

// ---- the real system ---------------------------------------------------------------

BOOL RealCursorPos(POINT* at) { return GetCursorPos(at); }
HINSTANCE RealRunElevated(HWND owner, const wchar_t* file) {
  return ShellExecuteW(owner, L"runas", file, nullptr, nullptr, SW_SHOWNORMAL);
}
const STATUSTRAY_ENV kRealEnv = {RealCursorPos, RealRunElevated};
const STATUSTRAY_ENV* g_env = &kRealEnv;

// The bar tells the main window of every mouse move over it.
LRESULT CALLBACK StatusBarProc(HWND bar, UINT msg, WPARAM wp, LPARAM lp) {
  auto b = reinterpret_cast<_STATUSBAR*>(GetWindowLongPtrW(bar, GWLP_USERDATA));
  if (!IsStatusBar(b)) return DefWindowProcW(bar, msg, wp, lp);
  if (msg == WM_MOUSEMOVE) SendMessageW(GetParent(bar), WM_STATUS_MOUSE, kStatusMouseMove, lp);
  return CallWindowProcW(b->previousProc, bar, msg, wp, lp);
}

RECT PaneClientRect(HWND bar, int pane) {
  RECT rc = {};
  SendMessageW(bar, SB_GETRECT, WPARAM(pane), reinterpret_cast<LPARAM>(&rc));
  return rc;
}

void PlaceBalloon(_STATUSBAR* b) {
  if (!b->tooltip || !b->balloon) return;
  const RECT pane = StatusPaneScreenRect(b, 3);
  SendMessageW(b->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(pane.left, pane.bottom));
}

// The tool covers pane 3 (client coordinates of the bar).
void SetBalloonTool(_STATUSBAR* b, UINT flags, BOOL add) {
  wchar_t text[256];
  quarl::CopyW(text, 256,
               LanguagePair(L"Some options and information may be unavailable.\nClick here for more information.",
                            L"Einige Optionen und Informationen sind nicht verfügbar.\nKlicken Sie hier für weitere "
                            L"Informationen."));
  TTTOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = flags;
  ti.hwnd = b->bar;
  ti.uId = kBalloonTool;
  ti.rect = PaneClientRect(b->bar, 3);
  ti.lpszText = text;
  SendMessageW(b->tooltip, add ? TTM_ADDTOOLW : TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CreateBalloon(_STATUSBAR* b) {
  b->tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_BALLOON, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, b->bar, nullptr, quarl::GetStoredInstance(), nullptr);
  if (!b->tooltip) return;
  SetWindowPos(b->tooltip, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetBalloonTool(b, TTF_TRACK | TTF_ABSOLUTE, TRUE);
  SendMessageW(b->tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
  wchar_t title[128];
  quarl::CopyW(title, 128, LanguagePair(L"Larkspan does not have full access to the system.",
                                        L"Larkspan hat keinen Vollzugriff auf das System."));
  SendMessageW(b->tooltip, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(title));
  b->balloon = TRUE;
  PlaceBalloon(b);
  TTTOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.hwnd = b->bar;
  ti.uId = kBalloonTool;
  SendMessageW(b->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

void SendChosen(HWND main, UINT command) {
  if (command) SendMessageW(main, WM_COMMAND, command, 0);
}

void AppendString(HMENU menu, UINT id, const wchar_t* text, BOOL checked, BOOL grayed = FALSE) {
  AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0) | (grayed ? MF_GRAYED : 0), id, text);
}
void AppendStringId(HMENU menu, UINT id, UINT textId, BOOL checked) {
  wchar_t text[128];
  quarl::CopyW(text, 128, g_langModule.GetLangString(textId));
  AppendString(menu, id, text, checked);
}

_PERFWINDOW* PaneWindow(_MAINWINDOW* main, int pane) { return pane == 1 ? main->cpuWindow : main->memWindow; }

// A menu of a pane or of the tray opens with the performance window hidden,
// and the window does not show while it is open.
void HideForMenu(_PERFWINDOW* w) {
  if (!w) return;
  w->menuOpen = TRUE;
  HidePerfWindow(w);
}

}  // namespace

const STATUSTRAY_ENV& RealStatusTrayEnv() { return kRealEnv; }
void SetStatusTrayEnv(const STATUSTRAY_ENV* env) { g_env = env ? env : &kRealEnv; }
const STATUSTRAY_ENV& StatusTrayEnv() { return *g_env; }

// ---- the status bar ------------------------------------------------------------------

_STATUSBAR* CreateStatusBar(_MAINWINDOW* main, BOOL limited) {
  auto b = static_cast<_STATUSBAR*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(_STATUSBAR)));
  if (!b) return nullptr;
  quarl::HeaderSet(b->header, kTag1, kTag2, QUARL_CALLER_ADDRESS(), sizeof(_STATUSBAR));
  b->main = main;
  b->shownStep = -1;
  b->bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, main->window,
                           reinterpret_cast<HMENU>(IDC_STATUS_BAR), quarl::GetStoredInstance(), nullptr);
  if (!b->bar) {
    FreeStatusBar(&b);
    return nullptr;
  }
  SetWindowLongPtrW(b->bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b));
  b->previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(b->bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StatusBarProc)));
  RECT rc;
  GetClientRect(main->window, &rc);
  const STATUSPANES p = ComputeStatusPanes(rc.right - rc.left);
  SendMessageW(b->bar, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(p.edges));
  SendMessageW(b->bar, SB_SETICON, 0, reinterpret_cast<LPARAM>(TableIcon(IDI_PROCESSES)));
  SendMessageW(b->bar, SB_SETICON, 1, reinterpret_cast<LPARAM>(g_tray.images[0]));
  SendMessageW(b->bar, SB_SETICON, 2, reinterpret_cast<LPARAM>(TableIcon(IDI_MEMORY)));
  if (limited) {
    SendMessageW(b->bar, SB_SETICON, 3, reinterpret_cast<LPARAM>(TableIcon(IDI_LIMITED)));
    CreateBalloon(b);
  }
  return b;
}

void FreeStatusBar(_STATUSBAR** pb) {
  _STATUSBAR* b = *pb;
  *pb = nullptr;
  if (!IsStatusBar(b)) return;
  quarl::HeaderMarkDeleted(b->header);
  HeapFree(GetProcessHeap(), 0, b);
}

int LayoutStatusBar(_STATUSBAR* b, int width) {
  if (!IsStatusBar(b) || !b->bar) return 0;
  SendMessageW(b->bar, WM_SIZE, 0, 0);
  const STATUSPANES p = ComputeStatusPanes(width);
  int current[5] = {};
  const int n = int(SendMessageW(b->bar, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(current)));
  BOOL same = n == 5;
  for (int i = 0; same && i < 5; ++i) same = current[i] == p.edges[i];
  if (!same) {
    SendMessageW(b->bar, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(p.edges));
    if (b->tooltip) {
      SetBalloonTool(b, b->balloon ? TTF_TRACK | TTF_ABSOLUTE : TTF_SUBCLASS, FALSE);
      PlaceBalloon(b);
    }
  }
  RECT rc;
  GetWindowRect(b->bar, &rc);
  return rc.bottom - rc.top;
}

void RefreshStatusBar(_STATUSBAR* b, DWORD processes, DWORD cpuPercent, DWORD commitKB) {
  if (!IsStatusBar(b) || !b->bar) return;
  const UINT ids[3] = {IDS_PANE_PROCESSES, IDS_PANE_CPU, IDS_PANE_MEMORY};
  const DWORD values[3] = {processes, cpuPercent, commitKB >> 10};
  for (int pane = 0; pane < 3; ++pane) {
    wchar_t format[128], text[128];
    quarl::CopyW(format, 128, g_langModule.GetLangString(ids[pane]));
    quarl::FormatW(text, 128, format, int(values[pane]));
    if (!wcscmp(text, b->texts[pane])) continue;
    quarl::CopyW(b->texts[pane], 128, text);
    SendMessageW(b->bar, SB_SETTEXTW, WPARAM(pane), reinterpret_cast<LPARAM>(text));
  }
  const int step = CpuLoadStep(cpuPercent);
  if (step != b->shownStep && g_tray.images[step]) {
    b->shownStep = step;
    SendMessageW(b->bar, SB_SETICON, 1, reinterpret_cast<LPARAM>(g_tray.images[step]));
  }
}

void StatusBarMoved(_STATUSBAR* b) {
  if (IsStatusBar(b)) PlaceBalloon(b);
}

void StatusBalloonOff(_STATUSBAR* b) {
  if (!IsStatusBar(b) || !b->tooltip || !b->balloon) return;
  b->balloon = FALSE;
  TTTOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.hwnd = b->bar;
  ti.uId = kBalloonTool;
  SendMessageW(b->tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  SetBalloonTool(b, TTF_SUBCLASS, FALSE);
  ShowWindow(b->tooltip, SW_HIDE);
}

RECT StatusPaneScreenRect(const _STATUSBAR* b, int pane) {
  RECT rc = PaneClientRect(b->bar, pane);
  MapWindowPoints(b->bar, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void StatusBarMouseMove(_STATUSBAR* b, LPARAM clientPoint) {
  if (!IsStatusBar(b)) return;
  // The point comes in the bar's client coordinates; the panes are compared in
  // screen coordinates, wherever the window is.
  POINT pt = {GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
  ClientToScreen(b->bar, &pt);
  _MAINWINDOW* m = b->main;
  for (int pane : {1, 2}) {
    const RECT rc = StatusPaneScreenRect(b, pane);
    if (!PtInRect(&rc, pt)) continue;
    HidePerfWindow(PaneWindow(m, pane == 1 ? 2 : 1));
    const wchar_t* option = pane == 1 ? L"StatusBarShowCPUPerf" : L"StatusBarShowMemPerf";
    if (regOptions.GetOptionBOOL(option, TRUE)) ShowPerfWindow(PaneWindow(m, pane), &rc);
    return;
  }
}

HMENU BuildStatusPaneMenu(int pane, BOOL fullAccess, BOOL vista) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  if (pane == 1 || pane == 2) {
    const BOOL cpu = pane == 1;
    AppendString(menu, cpu ? IDM_STATUS_CPU_WINDOW : IDM_STATUS_MEMORY_WINDOW,
                 cpu ? LanguagePair(L"Show CPU Performance Graph", L"CPU Performance Diagramm anzeigen")
                     : LanguagePair(L"Show Memory Usage Graph", L"Speicherauslastungs-Diagramm anzeigen"),
                 regOptions.GetOptionBOOL(cpu ? L"StatusBarShowCPUPerf" : L"StatusBarShowMemPerf", TRUE));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const UINT launch = cpu ? IDM_LOADSENTRY : IDM_HEAPSENTRY;
    AppendString(menu, launch,
                 cpu ? LanguagePair(L"Launch LoadSentry", L"LoadSentry starten")
                     : LanguagePair(L"Launch HeapSentry", L"HeapSentry starten"),
                 FALSE, IsCommandUnavailable(launch));
    SetMenuDefaultItem(menu, launch, FALSE);
  } else if (pane == 3 && vista) {
    AppendStringId(menu, IDM_REQUEST_ELEVATION, IDS_REQUEST_ELEVATION,
                   regOptions.GetOptionBOOL(L"RequestElevation", FALSE));
    if (!fullAccess) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendStringId(menu, IDM_LIMITED_OPTIONS, IDS_LIMITED_OPTIONS, FALSE);
      SetMenuDefaultItem(menu, IDM_LIMITED_OPTIONS, FALSE);
    }
  }
  if (GetMenuItemCount(menu) <= 0) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

void StatusBarClicked(_STATUSBAR* b, DWORD pane) {
  if (!IsStatusBar(b)) return;
  _MAINWINDOW* m = b->main;
  HWND main = m->window;
  const RECT rc = StatusPaneScreenRect(b, int(pane));
  if (pane == 1 || pane == 2) {
    _PERFWINDOW* w = PaneWindow(m, int(pane));
    HideForMenu(w);
    HMENU menu = BuildStatusPaneMenu(int(pane), g_fullAccess, MainWindowEnv().isVistaOrLater());
    const UINT chosen = menu ? TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom, main) : 0;
    if (menu) DestroyMenu(menu);
    if (w) w->menuOpen = FALSE;
    SendChosen(main, chosen);
  } else if (pane == 3) {
    StatusBalloonOff(b);
    HMENU menu = BuildStatusPaneMenu(3, g_fullAccess, MainWindowEnv().isVistaOrLater());
    if (!menu) return;
    const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom, main);
    DestroyMenu(menu);
    SendChosen(main, chosen);
  }
}

// ---- the notification icon ------------------------------------------------------------

void SetUpTray(_TRAY* t, HWND mainWindow) {
  HINSTANCE module = quarl::GetStoredInstance();
  for (int i = 0; i < kCpuSteps; ++i)
    if (!t->images[i])
      t->images[i] = static_cast<HICON>(
          LoadImageW(module, MAKEINTRESOURCEW(CpuLoadIcon(i)), IMAGE_ICON, 16, 16, 0));
  if (!t->program)
    t->program = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_LARKON), IMAGE_ICON, 16, 16, 0));
  t->window = mainWindow;
  t->step = -1;
  t->icon = SKRN_SYSTRAYICON();
  t->icon.Init(mainWindow, t->program, L"Larkspan", kTrayIconId, WM_TRAYNOTIFY);
  t->icon.Show();
  if (!regOptions.GetOptionBOOL(L"ShowTrayIcon", TRUE)) t->icon.Delete();
}

BOOL SetTrayCpuStep(_TRAY* t, int step) {
  if (step < 0) step = 0;
  if (step >= kCpuSteps) step = kCpuSteps - 1;
  if (step == t->step || !t->images[step]) return FALSE;
  t->step = step;
  if (t->icon.IsShown())
    t->icon.SetIcon(t->images[step]);
  else  // the record keeps the image for a later add, without telling the shell
    t->icon.Init(t->icon.Data().hWnd, t->images[step], L"Larkspan", kTrayIconId, WM_TRAYNOTIFY);
  return TRUE;
}

void TrayTaskbarCreated(_TRAY* t) {
  if (!t->window) return;
  // The new shell knows no icon: the shown flag must not keep the add back.
  t->icon.Delete();
  if (regOptions.GetOptionBOOL(L"ShowTrayIcon", TRUE)) t->icon.Show();
}

void DeleteTray(_TRAY* t) {
  t->icon.Delete();
  t->window = nullptr;
}

void FreeTrayImages(_TRAY* t) {
  for (HICON& icon : t->images) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
  if (t->program) DestroyIcon(t->program);
  t->program = nullptr;
  t->step = -1;
}

HMENU BuildTrayMenu(BOOL mainVisible, BOOL topmost) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  AppendStringId(menu, IDM_SHOW_HIDE, mainVisible ? IDS_TRAY_HIDE : IDS_TRAY_SHOW, FALSE);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendStringId(menu, IDM_TRAY_PERF_WINDOW, IDS_TRAY_PERF_WINDOW, regOptions.GetOptionBOOL(L"ShowTrayPerfWnd", TRUE));
  AppendStringId(menu, IDM_TOPMOST, IDS_TOPMOST, topmost);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendStringId(menu, IDM_CLOSE, IDS_TRAY_EXIT, FALSE);
  SetMenuDefaultItem(menu, IDM_SHOW_HIDE, FALSE);
  return menu;
}

void TrayNotified(_TRAY* t, _MAINWINDOW* m, UINT mouse) {
  HWND main = m->window;
  switch (mouse) {
    case WM_MOUSEMOVE:
      if (regOptions.GetOptionBOOL(L"ShowTrayPerfWnd", TRUE)) ShowPerfWindow(m->cpuWindow, nullptr);
      break;
    case WM_LBUTTONDBLCLK:
      SendMessageW(main, WM_COMMAND, IDM_SHOW_HIDE, 0);
      break;
    case WM_RBUTTONUP: {
      _PERFWINDOW* w = m->cpuWindow;
      HideForMenu(w);
      HMENU menu = BuildTrayMenu(IsWindowVisible(main), (GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
      POINT at = {};
      StatusTrayEnv().cursorPos(&at);
      // A menu of a window in the background closes on an outside click only
      // when the window was made the foreground first and is told after.
      SetForegroundWindow(main);
      const UINT chosen = menu ? TrackMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, main) : 0;
      PostMessageW(main, WM_NULL, 0, 0);
      if (menu) DestroyMenu(menu);
      if (w) w->menuOpen = FALSE;
      SendChosen(main, chosen);
      break;
    }
  }
  (void)t;
}

void ToggleMainWindow(HWND main) {
  if (IsWindowVisible(main)) {
    ShowWindow(main, SW_HIDE);
    return;
  }
  ShowWindow(main, SW_SHOW);
  if (IsIconic(main)) {
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
  }
}

// ---- dialog 277 ------------------------------------------------------------------------

namespace {

void ShowStoredElevation(HWND dlg) {
  CheckDlgButton(dlg, IDC_LIMITED_CHECK,
                 regOptions.GetOptionBOOL(L"RequestElevation", FALSE) ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR CALLBACK LimitedAccessProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      quarl::Embold(dlg, IDC_LIMITED_HEADING);
      SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(TableIcon(IDI_LIMITED, TRUE)), 0);
      ShowStoredElevation(dlg);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_LIMITED_CHECK:
          regOptions.SetOptionBOOL(L"RequestElevation", IsDlgButtonChecked(dlg, IDC_LIMITED_CHECK) == BST_CHECKED);
          ShowStoredElevation(dlg);
          return TRUE;
        case IDOK: {
          wchar_t self[MAX_PATH];
          DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
          if (n == 0 || n >= MAX_PATH) self[0] = 0;
          const INT_PTR r = reinterpret_cast<INT_PTR>(StatusTrayEnv().runElevated(dlg, self));
          if (self[0] && r > 32) {
            // The quit comes after the dialog has ended: sent from here it
            // would destroy the dialog inside its own handler.
            EndDialog(dlg, IDOK);
            PostMessageW(reinterpret_cast<HWND>(GetWindowLongPtrW(dlg, DWLP_USER)), WM_COMMAND, IDM_QUIT_ELEVATED, 0);
            return TRUE;
          }
          wchar_t text[256];
          quarl::CopyW(text, 256, g_langModule.GetLangString(IDS_ELEVATION_FAILED));
          AskUser(dlg, text, L"Larkspan", MB_OK | MB_ICONWARNING);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

void ShowLimitedAccessDialog(HWND owner) {
  ShowProgramDialog(IDD_LIMITED_ACCESS, owner, LimitedAccessProc, reinterpret_cast<LPARAM>(owner));
}

}  // namespace larkon
