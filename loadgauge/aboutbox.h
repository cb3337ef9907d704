// The performance monitor's about box (dialog 140).
#pragma once

#include <windows.h>

namespace loadgauge {

void ShowAbout(HWND owner);

}  // namespace loadgauge
