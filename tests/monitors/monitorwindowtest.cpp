#include "tests/monitors/monitorwindowtest.h"

#include <commctrl.h>

#include <vector>

#include "heapgauge/monitorseams.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "tests/common/testutil.h"

namespace testutil {

namespace {

struct SENT {
  DWORD message;
  NOTIFYICONDATAW data;
};
std::vector<SENT> g_sent;

BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAW data) {
  g_sent.push_back({message, *data});
  return TRUE;
}

}  // namespace

void MonitorWindowTest::SetUpProgram() {
  // What the program's start does through PostInit: every common control class.
  INITCOMMONCONTROLSEX icc = {sizeof icc, 0xFFFF};
  InitCommonControlsEx(&icc);
  module_ = LoadLibraryExW(BuildFilePath(program_.file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module_);
  previousInstance_ = quarl::GetStoredInstance();
  quarl::SetStoredInstance(module_);
  // A code of the test's own: its option key, mutexes and the other bitness's
  // run stay apart.
  code_ = BitnessName(program_.testCode);
  quarl::SetAppInfo(program_.fullName, program_.shortName, program_.version, 2011, code_.c_str());
  key_ = L"Software\\Quenby Software\\" + code_;
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  ASSERT_TRUE(regOptions.Init(HKEY_CURRENT_USER, key_.c_str()));
  quarl::SetCurrentLangID(1033);
  g_sent.clear();
  quarl::SetNotifyIconHook(RecordNotify);
}

void MonitorWindowTest::TearDownProgram() {
  // A Run entry a failed test may have left pointing at this program.
  if (quarl::GetAutostartEntry(program_.autostartValue)) quarl::SetAutostartEntry(program_.autostartValue, FALSE);
  monitor::SetMiniCursorSource(nullptr);
  monitor::SetShellOpenSource(nullptr);
  monitor::SetVistaOverride(-1);
  quarl::SetThemeActiveOverride(-1);
  quarl::SetNotifyIconHook(nullptr);
  quarl::SetCurrentLangID(0);
  if (HKEY k = regOptions.GetKey()) RegCloseKey(k);
  regOptions = REGOPTIONS();
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  quarl::SetStoredInstance(previousInstance_);
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

void MonitorWindowTest::Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message != WM_QUIT) DispatchMessageW(&msg);
}

int MonitorWindowTest::Count(DWORD message) const {
  int n = 0;
  for (const SENT& s : g_sent) n += s.message == message;
  return n;
}

const NOTIFYICONDATAW& MonitorWindowTest::FirstAdded() const {
  for (const SENT& s : g_sent)
    if (s.message == NIM_ADD) return s.data;
  static NOTIFYICONDATAW none;
  return none;
}

DWORD MonitorWindowTest::LastMessage() const { return g_sent.empty() ? 0xFFFFFFFF : g_sent.back().message; }

bool MonitorWindowTest::QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

}  // namespace testutil
