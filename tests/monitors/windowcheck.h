// Checks on the monitors' windows shared by their tests.
#pragma once

#include <windows.h>

#include <vector>

namespace testutil {

// Every pixel of a window's client area as the screen shows it.
std::vector<COLORREF> ScreenPixels(HWND window);
// No two items of one popup (or of the bar) share an access key.
void ExpectNoAccessKeyTwice(HMENU menu);

}  // namespace testutil
