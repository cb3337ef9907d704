// The built performance monitor: a second start gives way to the first, which
// comes forward.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/common/testutil.h"

namespace {

const wchar_t kOptionKey[] = L"Software\\Quenby Software\\loadgauge";

class LoadGaugeProgramSpawn : public testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    for (auto [name, value] : {std::pair<const wchar_t*, DWORD>{L"LangID", 1033}, {L"ShowPerfWnd", 0}})
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    exe_ = L"\"" + testutil::BuildFilePath(L"loadgauge.exe") + L"\"";
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey); }

  std::wstring exe_;
};

BOOL CALLBACK FindMain(HWND w, LPARAM lp) {
  wchar_t title[64], cls[16];
  GetWindowTextW(w, title, 64);
  GetClassNameW(w, cls, 16);
  if (wcscmp(title, L"Quenby LoadSentry") == 0 && wcscmp(cls, L"#32770") == 0 && GetMenu(w)) {
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForMainWindow(const testutil::Child& program) {
  HWND found = nullptr;
  for (DWORD start = GetTickCount(); !found && GetTickCount() - start < 180000;) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
    if (!found && WaitForSingleObject(program.Handle(), 20) == WAIT_OBJECT_0) break;
  }
  return found;
}

TEST_F(LoadGaugeProgramSpawn, SecondStartExits183AndTheFirstComesForwardWhileItWaits) {
  testutil::Child first;
  ASSERT_TRUE(first.StartCommand(exe_ + L" /autostart", testutil::SelfDir().c_str()));
  HWND main = WaitForMainWindow(first);
  ASSERT_NE(nullptr, main);
  EXPECT_FALSE(IsWindowVisible(main));

  testutil::Child second;
  ASSERT_TRUE(second.StartCommand(exe_, testutil::SelfDir().c_str()));
  // The second copy holds its request for a second; the first polls every 100 ms.
  while (!IsWindowVisible(main))
    if (WaitForSingleObject(second.Handle(), 10) == WAIT_OBJECT_0) break;
  const bool shownWhileWaiting = IsWindowVisible(main) && WaitForSingleObject(second.Handle(), 0) == WAIT_TIMEOUT;
  EXPECT_EQ(183u, second.WaitExit(180000));
  EXPECT_TRUE(shownWhileWaiting);

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0u, first.WaitExit(180000));
}

}  // namespace
