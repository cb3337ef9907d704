// The library's start: what happens at process attach (under the loader lock:
// kernel32 and gdi32 work only) and what waits for the program's first call
// (the library's own core and registry footprint, the common controls, and the
// report of a directory that could not be read).
#include <windows.h>
#include <commctrl.h>

#include <new>

#include "dovrak/core.h"
#include "dovrak/libstart.h"
#include "dovrak/runtime.h"
#include "quarl/base/fonts.h"
#include "quarl/base/once.h"

BRVT_API int BRVT_BrevantVersion = 8101;
BRVT_API wchar_t BRVT_BrevantVersionString[16] = L"8.1";
BRVT_API HANDLE BRVT_Brevant8Mutex;
BRVT_API HANDLE BRVT_Brevant8VersionMutex;
BRVT_API HANDLE BRVT_BrevantMutex;
BRVT_API HANDLE BRVT_BrevantVersionMutex;
BRVT_API wchar_t BRVT_WinDir[512];
BRVT_API wchar_t BRVT_SysDir[512];
BRVT_API HBRUSH BRVT_hWhite;
BRVT_API HBRUSH BRVT_hBlack;
BRVT_API HFONT BRVT_hFontNormal;
BRVT_API HFONT BRVT_hFontBold;
BRVT_API HFONT BRVT_hFontUnderline;
BRVT_API HFONT BRVT_hFontItalic;

HINSTANCE g_brvtModule;
BOOL g_brvtWinDirFailed;
BOOL g_brvtSysDirFailed;

namespace {

volatile LONG g_startOnce;
BRVT_DLLCORE g_libraryCore;

HFONT MakeFont(int weight, bool underline, bool italic) {
  return quarl::base::CreateVariablePitchFont(L"Tahoma", 13, {weight, underline, italic});
}

BOOL ReadDirectory(UINT (WINAPI* read)(LPWSTR, UINT), wchar_t* out) {
  UINT n = read(out, 512);
  if (n == 0 || n >= 512) {
    out[0] = 0;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Under the loader lock only kernel32 and gdi32 work happens here (both are
// attached before this library). The registry footprint, the common controls
// and any message box wait for the program's first call (BRVT_StartLibrary).
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  DisableThreadLibraryCalls(instance);
  g_brvtModule = instance;

  BRVT_Brevant8Mutex = CreateMutexW(nullptr, TRUE, L"Quenby Brevant8 Loaded");
  BRVT_Brevant8VersionMutex = CreateMutexW(nullptr, TRUE, L"Quenby Brevant8 Version 8101");
  BRVT_BrevantMutex = CreateMutexW(nullptr, TRUE, L"Quenby Brevant Loaded");
  BRVT_BrevantVersionMutex = CreateMutexW(nullptr, TRUE, L"Quenby Brevant Version 8101");

  g_brvtWinDirFailed = !ReadDirectory(GetWindowsDirectoryW, BRVT_WinDir);
  g_brvtSysDirFailed = !ReadDirectory(GetSystemDirectoryW, BRVT_SysDir);

  BRVT_hWhite = CreateSolidBrush(RGB(255, 255, 255));
  BRVT_hBlack = CreateSolidBrush(RGB(0, 0, 0));
  BRVT_hFontNormal = MakeFont(FW_NORMAL, false, false);
  BRVT_hFontBold = MakeFont(FW_BOLD, false, false);
  BRVT_hFontUnderline = MakeFont(FW_NORMAL, true, false);
  BRVT_hFontItalic = MakeFont(FW_NORMAL, false, true);

  brvt::lpExeCore = new (std::nothrow) BRVT_EXECORE;
  return TRUE;
}

void BRVT_StartLibrary() {
  quarl::RunOnce(&g_startOnce, [] {
    g_libraryCore.Init(g_brvtModule, L"Quenby Brevant 8", L"Brevant 8", L"Brevant", L"8.1", 8101);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    const wchar_t* caption = L"Quenby Brevant 8 DLL";
    if (g_brvtWinDirFailed)
      MessageBoxW(nullptr,
                  L"Brevant has failed to locate the Windows directory.\nThis application might not run properly.",
                  caption, MB_OK | MB_ICONERROR);
    if (g_brvtSysDirFailed)
      MessageBoxW(nullptr,
                  L"Brevant has failed to locate the System directory.\nThis application might not run properly.",
                  caption, MB_OK | MB_ICONERROR);
  });
}

void BRVT_ReportInternalError() {
  BRVT_StartLibrary();
  g_libraryCore.InternalError();
}
