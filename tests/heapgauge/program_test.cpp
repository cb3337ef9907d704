// The built memory monitor started as the user starts it: a second start gives
// way to the first, which comes forward; "/autostart" starts it hidden.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testutil.h"
#include "tests/monitors/programcheck.h"

namespace {

const wchar_t kOptionKey[] = L"Software\\Quenby Software\\heapgauge";

// The program's own option key, with a language (no first-run dialog) and the
// optimizer off; removed again afterwards with whatever the program stored.
class HeapGaugeProgramSpawn : public testing::Test {
 protected:
  void SetUp() override {
    testutil::PrepareOptionKey(kOptionKey, {{L"LangID", 1033}, {L"OptAuto", 0}, {L"ShowPerfWnd", 0}});
    exe_ = L"\"" + testutil::BuildFilePath(L"heapgauge.exe") + L"\"";
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey); }

  std::wstring exe_;
};

TEST_F(HeapGaugeProgramSpawn, SecondStartExits183AndTheFirstComesForwardWhileItWaits) {
  testutil::Child first;
  HWND main = nullptr;
  // The first polls every 250 ms.
  testutil::ExpectSecondStartGivesWay(exe_, L"Quenby HeapSentry", &first, &main);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));
  testutil::ExpectClosesWithExitCode0(&first, main);
}

}  // namespace
