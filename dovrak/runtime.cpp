#include "dovrak/runtime.h"

#include <string>

#include "dovrak/libstart.h"
#include "quarl/base/fonts.h"
#include "quarl/base/namedmutex.h"
#include "quarl/base/windowtext.h"
#include "quarl/base/strfmt.h"

BRVT_API wchar_t BRVT_AppName[256];
BRVT_API wchar_t BRVT_AppCode[256];
BRVT_API int BRVT_AppVer;
BRVT_API HINSTANCE BRVT_AppInst;
BRVT_API HANDLE BRVT_AppMutex;
BRVT_API HANDLE BRVT_AppVerMutex;
BRVT_API BOOL BRVT_SecondCopyRunning;

namespace {

std::wstring Widen(const char* utf8) {
  if (!utf8 || !*utf8) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
  w.resize(size_t(n - 1));
  return w;
}

}  // namespace

BOOL BRVT_AppInit(const char* name, const char* code, int versionNumber, HINSTANCE module) {
  BRVT_StartLibrary();
  quarl::CopyW(BRVT_AppName, 256, Widen(name).c_str());
  quarl::CopyW(BRVT_AppCode, 256, Widen(code).c_str());
  BRVT_AppVer = versionNumber;
  BRVT_AppInst = module;
  wchar_t mutexName[320];
  quarl::FormatW(mutexName, 320, L"Quenby %s Running", BRVT_AppName);
  BRVT_AppMutex = quarl::base::CreateNamedMutex(mutexName, TRUE, &BRVT_SecondCopyRunning);
  quarl::FormatW(mutexName, 320, L"Quenby %s Version %i", BRVT_AppName, versionNumber);
  BRVT_AppVerMutex = CreateMutexW(nullptr, FALSE, mutexName);
  return TRUE;
}

HFONT BRVT_LoadFont(const char* faceName, int style, int height) {
  return quarl::base::CreateVariablePitchFont(
      Widen(faceName).c_str(), height,
      {style == BRVT_FONT_BOLD ? FW_BOLD : FW_NORMAL, style == BRVT_FONT_UNDERLINE, style == BRVT_FONT_ITALIC});
}

void BRVT_SetWindowFont(HWND window, HFONT font, BOOL redraw) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
}

BOOL BRVT_SetWindowText(HWND window, const wchar_t* text) {
  return quarl::base::SetWindowTextWhenChanged(
      window, text, [](const wchar_t* current, const wchar_t* wanted) { return wcscmp(current, wanted) == 0; });
}

BOOL BRVT_SetDlgItemText(HWND dialog, int id, const wchar_t* text) {
  return BRVT_SetWindowText(GetDlgItem(dialog, id), text);
}
