// The main program itself, in the library the program file loads (see
// parentstub.cpp): a 32-bit copy that hands over to its twin never loads it.
#include <windows.h>
#include <objbase.h>

#include "dovrak/core.h"
#include "dovrak/skyren.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/programmain.h"
#include "larkon/shell/startup.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/fatalerror.h"
#include "quarl/language.h"

namespace {

// A fault that nothing handles ends in the compatibility core's crash report,
// in the language the program shows; without that core (it could not be
// allocated), in the application runtime's exception dialog.
LONG WINAPI CrashHook(EXCEPTION_POINTERS* exception) {
  BRVT_SetDiagnosticsLanguage(WORD(quarl::GetCurrentLangID()));
  if (brvt::lpExeCore) return brvt::DispatchUnhandledException(exception);
  return quarl::UnhandledExceptionFilter(exception);
}

}  // namespace

// module: this library, which holds the program's resources. commandLine: the
// arguments after the program's name.
extern "C" int WINAPI LarkonMain(HINSTANCE module, LPWSTR commandLine, int showCommand) {
  // A 32-bit copy on a 64-bit system hands over to its twin before it loads this
  // library; one that could not start its twin runs itself.
  quarl::SetAppInfo(L"Quenby Larkspan 5", L"Larkspan", L"5.1", 5101, L"larkon");
  quarl::SetBuildInfo(__DATE__, __TIME__, larkon::kBuildNumber);
  quarl::SetStoredInstance(module);
  quarl::PostInit();

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);

  if (larkon::IsBuildInfoCommandLine(commandLine)) {
    wchar_t text[368];
    larkon::FormatBuildInfo(text, 368, L"programmain.cpp", __LINE__, L"wWinMain", larkon::kBuildNumber,
                            quarl::wcBuildDate, quarl::wcBuildTime);
    SKRN_ShowWarning(nullptr, L"Build Information", text, L"Quenby Larkspan");
    return 0;
  }

  larkon::InitCompatibilityCore(module, commandLine, showCommand);
  SetUnhandledExceptionFilter(CrashHook);
  if (!larkon::InitApplication()) return 0;
  return int(larkon::RunMainWindow(showCommand));
}
