// The built memory monitor started as the user starts it: a second start gives
// way to the first, which comes forward; "/autostart" starts it hidden.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/common/testutil.h"

namespace {

const wchar_t kOptionKey[] = L"Software\\Quenby Software\\heapgauge";

// The program's own option key, with a language (no first-run dialog) and the
// optimizer off; removed again afterwards with whatever the program stored.
class HeapGaugeProgramSpawn : public testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    for (auto [name, value] : {std::pair<const wchar_t*, DWORD>{L"LangID", 1033}, {L"OptAuto", 0}, {L"ShowPerfWnd", 0}})
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    exe_ = L"\"" + testutil::BuildFilePath(L"heapgauge.exe") + L"\"";
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kOptionKey); }

  std::wstring exe_;
};

struct Found {
  HWND window = nullptr;
};

BOOL CALLBACK FindMain(HWND w, LPARAM lp) {
  wchar_t title[64], cls[16];
  GetWindowTextW(w, title, 64);
  GetClassNameW(w, cls, 16);
  // The mini window has the same title; only the main window has a menu.
  if (wcscmp(title, L"Quenby HeapSentry") == 0 && wcscmp(cls, L"#32770") == 0 && GetMenu(w)) {
    reinterpret_cast<Found*>(lp)->window = w;
    return FALSE;
  }
  return TRUE;
}

// Another process's window has no event to wait on: looked for until it
// appears or the program ends.
HWND WaitForMainWindow(const testutil::Child& program) {
  Found found;
  for (DWORD start = GetTickCount(); !found.window && GetTickCount() - start < 180000;) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
    if (!found.window && WaitForSingleObject(program.Handle(), 20) == WAIT_OBJECT_0) break;
  }
  return found.window;
}

TEST_F(HeapGaugeProgramSpawn, SecondStartExits183AndTheFirstComesForwardWhileItWaits) {
  testutil::Child first;
  ASSERT_TRUE(first.StartCommand(exe_ + L" /autostart", testutil::SelfDir().c_str()));
  HWND main = WaitForMainWindow(first);
  ASSERT_NE(nullptr, main);
  // Started from its Run entry: only the notification icon.
  EXPECT_FALSE(IsWindowVisible(main));

  testutil::Child second;
  ASSERT_TRUE(second.StartCommand(exe_, testutil::SelfDir().c_str()));
  HANDLE secondProcess = second.Handle();
  // The second copy holds its request for a second before it ends; the first
  // polls every 250 ms, so it shows itself while the second still waits.
  bool shownWhileWaiting = false;
  while (!IsWindowVisible(main)) {
    if (WaitForSingleObject(secondProcess, 10) == WAIT_OBJECT_0) break;
  }
  shownWhileWaiting = IsWindowVisible(main) && WaitForSingleObject(secondProcess, 0) == WAIT_TIMEOUT;
  EXPECT_EQ(183u, second.WaitExit(180000));
  EXPECT_TRUE(shownWhileWaiting);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0u, first.WaitExit(180000));
}

}  // namespace
