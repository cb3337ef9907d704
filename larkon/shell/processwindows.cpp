#include "larkon/shell/processwindows.h"

#include "larkon/shell/panelrules.h"
#include "larkon/shell/processrules.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellui.h"
#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

constexpr int kTitleChars = 256;

struct COLLECT {
  DWORD pid;
  std::vector<PROCESSWINDOW>* windows;
};

BOOL CALLBACK CollectOne(HWND w, LPARAM p) {
  auto c = reinterpret_cast<COLLECT*>(p);
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(w, &pid);
  if (pid != c->pid || !IsWindowVisible(w)) return TRUE;
  wchar_t title[kTitleChars] = L"";  // what a request that times out leaves
  if (pid == GetCurrentProcessId() && thread != GetCurrentThreadId()) {
    DWORD_PTR got = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, kTitleChars, reinterpret_cast<LPARAM>(title), SMTO_BLOCK | SMTO_ABORTIFHUNG,
                        100, &got);
    title[kTitleChars - 1] = 0;
  } else {
    GetWindowTextW(w, title, kTitleChars);
  }
  if (title[0]) c->windows->push_back({w, title});
  return TRUE;
}

// The window to act on: the only one, or the one chosen from the menu; null for
// none. `verb` names the menu's items when there are several.
HWND ChooseWindow(HWND owner, const PROCESSREF& ref, const POINT* at) {
  const std::vector<PROCESSWINDOW> windows = CollectProcessWindows(ref.pid);
  if (windows.size() == 1) return windows[0].window;
  POINT pt;
  if (at)
    pt = *at;
  else
    GetCursorPos(&pt);
  HMENU menu = CreatePopupMenu();
  if (windows.empty()) {
    wchar_t text[256];
    quarl::CopyW(text, 256, g_langModule.GetLangString(IDS_NO_WINDOW));
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 1, text);
  } else {
    // Items are numbered: a window handle is no menu id.
    for (size_t i = 0; i < windows.size(); ++i) {
      wchar_t text[2 * kTitleChars];
      DoubleAmpersands(windows[i].title.c_str(), text, 2 * kTitleChars);
      AppendMenuW(menu, MF_STRING, UINT_PTR(i + 1), text);
    }
  }
  const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, pt.x, pt.y, owner);
  DestroyMenu(menu);
  if (windows.empty() || chosen < 1 || chosen > windows.size()) return nullptr;
  return windows[chosen - 1].window;
}

}  // namespace

std::vector<PROCESSWINDOW> CollectProcessWindows(DWORD pid) {
  std::vector<PROCESSWINDOW> windows;
  COLLECT c = {pid, &windows};
  EnumWindows(CollectOne, reinterpret_cast<LPARAM>(&c));
  return windows;
}

BOOL IsWindowOfProcess(HWND window, DWORD pid) {
  DWORD owner = 0;
  return IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == pid;
}

void ShowProcessWindow(HWND window) {
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    BringWindowToTop(window);
    return;
  }
  // ShowWindow and a plain SetWindowPos wait for the window's thread, which may
  // be paused for good: both are only posted to it.
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  ShowWindowAsync(window, SW_SHOW);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

void BringProcessToFront(HWND owner, const PROCESSREF& ref, const POINT* at) {
  if (ref.pid == kNoProcess) return;
  HWND window = ChooseWindow(owner, ref, at);
  if (window && IsWindowOfProcess(window, ref.pid) && IsSameProcess(ref)) ShowProcessWindow(window);
}

void CloseProcessWindow(HWND owner, const PROCESSREF& ref, const POINT* at) {
  if (ref.pid == kNoProcess) return;
  HWND window = ChooseWindow(owner, ref, at);
  // Posted: the window's thread answers when it can.
  if (window && IsWindowOfProcess(window, ref.pid) && IsSameProcess(ref)) PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace larkon
