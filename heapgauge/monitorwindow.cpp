#include "heapgauge/monitorwindow.h"

#include "heapgauge/monitorstart.h"
#include "heapgauge/monitortray.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"

namespace monitor {

namespace {

MONITORWINDOW* StateOf(HWND dlg) { return reinterpret_cast<MONITORWINDOW*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

void OnTrayNotify(MONITORWINDOW* state, UINT mouse) {
  const MONITORCALLS& calls = *state->calls;
  switch (mouse) {
    case WM_MOUSEMOVE:
      if (regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE)) PopUpMiniWindow(&state->mini);
      break;
    case WM_LBUTTONDBLCLK:
      calls.command(state, calls.showHideCommand);
      break;
    case WM_RBUTTONUP:
      if (UINT chosen = TrackAndDestroyMenu(state->window, calls.trayMenu(state))) calls.command(state, chosen);
      break;
  }
}

void OnTimer(MONITORWINDOW* state, UINT_PTR id) {
  if (id == kRefreshTimer) {
    if (state->calls->rearmRefresh) SetTimer(state->window, kRefreshTimer, EffectiveRate(state->refreshRate), nullptr);
    state->calls->refresh(state);
  } else if (id == kPollTimer) {
    // Another copy asked this one to come forward, or the installer to end.
    if (quarl::IsOpenMutexPresent()) BringToFront(state->window);
    if (quarl::IsExitMutexPresent()) DestroyWindow(state->window);
  }
}

void OnDestroy(MONITORWINDOW* state) {
  HWND dlg = state->window;
  KillTimer(dlg, kRefreshTimer);
  KillTimer(dlg, kPollTimer);
  state->tray.Delete();
  regOptions.SetOptionDWORD(L"RefreshRate", EffectiveRate(state->refreshRate));
  quarl::SaveWindowPlacement(dlg, L"MainWndPlacement");
  if (state->mini.window) DestroyWindow(state->mini.window);
  state->calls->destroy(state);
  PostQuitMessage(0);
}

INT_PTR CALLBACK MonitorProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    MONITORWINDOW* state = reinterpret_cast<MONITORWINDOW*>(lp);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    state->window = dlg;
    ::SetWindowTextW(dlg, quarl::GetAppNameFull());
    return state->calls->init(state);
  }
  MONITORWINDOW* state = StateOf(dlg);
  if (!state) return FALSE;
  if (msg == TaskbarCreatedMessage()) {
    RestoreTrayIcon(&state->tray);
    return TRUE;
  }
  const MONITORCALLS& calls = *state->calls;
  switch (msg) {
    case WM_TIMER:
      OnTimer(state, wp);
      return TRUE;
    case WM_COMMAND:
      return calls.command(state, LOWORD(wp));
    case WM_TRAYNOTIFY:
      OnTrayNotify(state, LOWORD(lp));
      return TRUE;
    case WM_MOUSEMOVE:
      calls.hover(state);
      return TRUE;
    case WM_DRAWITEM:
      calls.drawItem(state, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_SIZE:
      // Minimising hides the window to the notification area.
      if (wp == SIZE_MINIMIZED &&
          (!calls.hideMinimizedOption || regOptions.GetOptionBOOL(calls.hideMinimizedOption, TRUE)))
        ShowWindow(dlg, SW_HIDE);
      return TRUE;
    case WM_CLOSE:
      // The close box ends the program; the dialog's default would turn it
      // into command 2, which one monitor takes to mean only "hide".
      DestroyWindow(dlg);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(state);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

HWND CreateMonitorWindow(MONITORWINDOW* state, int dialogId) {
  return quarl::CreateDialogParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(dialogId), nullptr, MonitorProc,
                                   reinterpret_cast<LPARAM>(state));
}

BOOL OnRateCommand(MONITORWINDOW* state, const RATEITEM* rates, int count, UINT id,
                   void (*refreshMenu)(MONITORWINDOW*)) {
  for (int i = 0; i < count; ++i)
    if (rates[i].id == id) {
      state->refreshRate = rates[i].ms;
      SetTimer(state->window, kRefreshTimer, EffectiveRate(state->refreshRate), nullptr);
      refreshMenu(state);
      return TRUE;
    }
  return FALSE;
}

void CheckRateItems(HMENU menu, const RATEITEM* rates, int count, DWORD rate) {
  const DWORD inForce = EffectiveRate(rate);
  for (int i = 0; i < count; ++i)
    SetCheckItem(menu, rates[i].id, rates[i].ms == inForce, rates[i].english, rates[i].german);
}

void SetCheckItem(HMENU menu, UINT id, BOOL checked, const wchar_t* english, const wchar_t* german) {
  ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id,
              quarl::HardcodeLangString(english, german));
}

void ToggleOption(const wchar_t* name, BOOL byDefault) {
  regOptions.SetOptionBOOL(name, !regOptions.GetOptionBOOL(name, byDefault));
}

void ToggleAutostart(const wchar_t* valueName) {
  quarl::SetAutostartEntry(valueName, !quarl::GetAutostartEntry(valueName));
}

HICON LoadIconSized(UINT id, int size) {
  return static_cast<HICON>(
      LoadImageW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void SetUpFrame(HWND window, HICON big, HICON small, UINT menuId) {
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  HMENU old = GetMenu(window);
  SetMenu(window, quarl::LoadMenuW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(menuId)));
  if (old) DestroyMenu(old);
}

void ShowTrayIcon(MONITORWINDOW* state, HICON icon, UINT iconId) {
  state->tray.Init(state->window, icon, quarl::GetAppNameFull(), iconId, WM_TRAYNOTIFY);
  state->tray.Show();
}

void StartRefreshing(MONITORWINDOW* state, DWORD firstMs) {
  state->refreshRate = regOptions.GetOptionDWORD(L"RefreshRate", kDefaultRate);
  SetTimer(state->window, kRefreshTimer, firstMs ? firstMs : EffectiveRate(state->refreshRate), nullptr);
}

void SetUpMiniWindow(MONITORWINDOW* state, int dialogId, PFN_MiniPaint paint, const int* boldIds, int boldCount,
                     BOOL glassNeedsTheme) {
  state->mini.paint = paint;
  state->mini.context = state;
  state->mini.boldIds = boldIds;
  state->mini.boldCount = boldCount;
  state->mini.glassNeedsTheme = glassNeedsTheme;
  CreateMiniWindow(&state->mini, quarl::GetStoredInstance(), dialogId, state->window);
}

void DestroyIcons(std::initializer_list<HICON*> icons) {
  for (HICON* icon : icons) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

void FillMark(const DRAWITEMSTRUCT* d, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(d->hDC, &d->rcItem, brush);
  DeleteObject(brush);
}

void ShowOrHide(HWND window) {
  if (IsWindowVisible(window))
    ShowWindow(window, SW_HIDE);
  else
    BringToFront(window);
}

}  // namespace monitor
