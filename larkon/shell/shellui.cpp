#include "larkon/shell/shellui.h"

#include "dovrak/skyren.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/base/strfmt.h"

namespace larkon {
namespace {

UINT RealTrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  return UINT(TrackPopupMenu(menu, flags | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0, owner, nullptr));
}
INT_PTR RealShowWarning(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) {
  return SKRN_ShowWarning(owner, heading, text, caption);
}
int RealMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  return MessageBoxW(owner, text, caption, flags);
}
INT_PTR RealShowDialog(UINT id, HWND owner, DLGPROC proc, LPARAM param) {
  return g_langModule.ShowDialogParam(id, owner, proc, param);
}

const SHELLUI_ENV kRealEnv = {RealTrackMenu, RealShowWarning, RealMessageBox, RealShowDialog};
const SHELLUI_ENV* g_env = &kRealEnv;

}  // namespace

const SHELLUI_ENV& RealShellUiEnv() { return kRealEnv; }
void SetShellUiEnv(const SHELLUI_ENV* env) { g_env = env ? env : &kRealEnv; }
const SHELLUI_ENV& ShellUiEnv() { return *g_env; }

UINT TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) { return g_env->trackMenu(menu, flags, x, y, owner); }

INT_PTR ShowWarning(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) {
  return g_env->showWarning(owner, heading, text, caption);
}

INT_PTR ShowWarningIds(HWND owner, UINT heading, UINT text, UINT caption) {
  // The language module's texts live in a small ring: copied before the dialog
  // pumps messages (a refresh meanwhile takes further texts).
  wchar_t h[256] = L"", t[512] = L"", c[128] = L"";
  if (heading) quarl::CopyW(h, 256, g_langModule.GetLangString(heading));
  if (text) quarl::CopyW(t, 512, g_langModule.GetLangString(text));
  if (caption) quarl::CopyW(c, 128, g_langModule.GetLangString(caption));
  return ShowWarning(owner, h, t, c);
}

int AskUser(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  return g_env->messageBox(owner, text, caption, flags);
}

INT_PTR ShowProgramDialog(UINT id, HWND owner, DLGPROC proc, LPARAM param) {
  return g_env->showDialog(id, owner, proc, param);
}

}  // namespace larkon
