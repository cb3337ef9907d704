#include <windows.h>

#include "quarl/appinfo.h"
#include "quarl/base/fonts.h"

namespace {

HFONT MakeFont(int weight, bool underline) { return quarl::base::CreateFaceFont(L"Tahoma", 13, {weight, underline, false}); }

}  // namespace

// Only gdi32 work happens here, and gdi32 is attached before this library; every
// other piece of set-up is done on first use.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    quarl::hInstQUARLDll = instance;
    quarl::hFontBold = MakeFont(FW_BOLD, false);
    quarl::hFontNormal = MakeFont(FW_NORMAL, false);
    quarl::hFontUnderline = MakeFont(FW_NORMAL, true);
  }
  return TRUE;
}
