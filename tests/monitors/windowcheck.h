// Checks on the monitors' windows shared by their tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace testutil {

// The text of control `id` of a dialog, and of a menu item by its command.
std::wstring TextOf(HWND dlg, int id);
std::wstring MenuText(HMENU menu, UINT id);
// The command of every item of a menu in order, 0 for separators and
// inactive lines.
std::vector<UINT> MenuItemIds(HMENU menu);

// The mouse over `over` and then at `away`, as the window's graphs see the
// cursor through `cursor`: a readout shows and goes again.
void HoverAndLeave(HWND window, POINT* cursor, POINT over, POINT away);
// Two pictures of one control are the same to the pixel.
void ExpectSamePixels(const std::vector<COLORREF>& before, const std::vector<COLORREF>& after);

// No two items of one popup (or of the bar) share an access key.
void ExpectNoAccessKeyTwice(HMENU menu);

}  // namespace testutil
