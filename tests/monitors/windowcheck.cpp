#include "tests/monitors/windowcheck.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace testutil {

std::wstring TextOf(HWND dlg, int id) {
  wchar_t text[256] = L"";
  GetDlgItemTextW(dlg, id, text, 256);
  return text;
}

std::wstring MenuText(HMENU menu, UINT id) {
  wchar_t text[256] = L"";
  GetMenuStringW(menu, id, text, 256, MF_BYCOMMAND);
  return text;
}

std::vector<UINT> MenuItemIds(HMENU menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  return ids;
}

void HoverAndLeave(HWND window, POINT* cursor, POINT over, POINT away) {
  *cursor = over;
  SendMessageW(window, WM_MOUSEMOVE, 0, 0);
  *cursor = away;
  SendMessageW(window, WM_MOUSEMOVE, 0, 0);
}

void ExpectSamePixels(const std::vector<COLORREF>& before, const std::vector<COLORREF>& after) {
  ASSERT_EQ(before.size(), after.size());
  int differ = 0;
  for (size_t i = 0; i < before.size(); ++i) differ += before[i] != after[i];
  EXPECT_EQ(0, differ);
}

void ExpectNoAccessKeyTwice(HMENU menu) {
  std::set<wchar_t> keys;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = L"";
    GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
    for (const wchar_t* p = text; *p; ++p) {
      if (*p != L'&') continue;
      if (p[1] == L'&') {
        ++p;
        continue;
      }
      if (p[1]) {
        EXPECT_TRUE(keys.insert(wchar_t(towlower(p[1]))).second) << "access key twice: " << char(p[1]);
      }
      break;
    }
    if (HMENU sub = GetSubMenu(menu, i)) ExpectNoAccessKeyTwice(sub);
  }
}

}  // namespace testutil
