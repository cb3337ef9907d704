// The built performance monitor: a second start gives way to the first, which
// comes forward.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testutil.h"
#include "tests/monitors/programcheck.h"

namespace {

const wchar_t kOptionKey[] = L"Software\\Quenby Software\\loadgauge";

class LoadGaugeProgramSpawn : public testing::Test {
 protected:
  void SetUp() override {
    testutil::PrepareOptionKey(kOptionKey, {{L"LangID", 1033}, {L"ShowPerfWnd", 0}});
    exe_ = L"\"" + testutil::BuildFilePath(L"loadgauge.exe") + L"\"";
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey); }

  std::wstring exe_;
};

TEST_F(LoadGaugeProgramSpawn, SecondStartExits183AndTheFirstComesForwardWhileItWaits) {
  testutil::Child first;
  HWND main = nullptr;
  // The first polls every 100 ms.
  testutil::ExpectSecondStartGivesWay(exe_, L"Quenby LoadSentry", &first, &main);
  if (HasFatalFailure()) return;
  testutil::ExpectClosesWithExitCode0(&first, main);
}

}  // namespace
