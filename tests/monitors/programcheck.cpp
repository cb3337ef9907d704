#include "tests/monitors/programcheck.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace testutil {

namespace {

struct FINDMAIN {
  const wchar_t* title;
  HWND window;
};

BOOL CALLBACK FindMain(HWND w, LPARAM lp) {
  FINDMAIN* find = reinterpret_cast<FINDMAIN*>(lp);
  wchar_t title[64], cls[16];
  GetWindowTextW(w, title, 64);
  GetClassNameW(w, cls, 16);
  if (wcscmp(title, find->title) == 0 && wcscmp(cls, L"#32770") == 0 && GetMenu(w)) {
    find->window = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void PrepareOptionKey(const wchar_t* key, std::initializer_list<std::pair<const wchar_t*, DWORD>> values) {
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  for (auto [name, value] : values)
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

HWND WaitForMainWindow(const Child& program, const wchar_t* title) {
  FINDMAIN find = {title, nullptr};
  for (DWORD start = GetTickCount(); !find.window && GetTickCount() - start < 180000;) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&find));
    if (!find.window && WaitForSingleObject(program.Handle(), 20) == WAIT_OBJECT_0) break;
  }
  return find.window;
}

void ExpectSecondStartGivesWay(const std::wstring& exe, const wchar_t* title, Child* first, HWND* main) {
  *main = nullptr;
  ASSERT_TRUE(first->StartCommand(exe + L" /autostart", SelfDir().c_str()));
  HWND window = WaitForMainWindow(*first, title);
  ASSERT_NE(nullptr, window);
  *main = window;
  // Started from its Run entry: only the notification icon.
  EXPECT_FALSE(IsWindowVisible(window));

  Child second;
  ASSERT_TRUE(second.StartCommand(exe, SelfDir().c_str()));
  // The second copy holds its request for a second before it ends; the first
  // polls more often, so it shows itself while the second still waits.
  while (!IsWindowVisible(window))
    if (WaitForSingleObject(second.Handle(), 10) == WAIT_OBJECT_0) break;
  const bool shownWhileWaiting = IsWindowVisible(window) && WaitForSingleObject(second.Handle(), 0) == WAIT_TIMEOUT;
  EXPECT_EQ(183u, second.WaitExit(180000));
  EXPECT_TRUE(shownWhileWaiting);
}

void ExpectClosesWithExitCode0(Child* program, HWND main) {
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0u, program->WaitExit(180000));
}

}  // namespace testutil
