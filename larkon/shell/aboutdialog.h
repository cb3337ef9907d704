// The about box: the program's name, version and the maker's site.
#pragma once

#include <windows.h>

namespace larkon {

// The maker's web site (the about box's link and the Help menu's web command).
constexpr wchar_t kMakerSite[] = L"https://www.quenby-software.example/";

INT_PTR CALLBACK AboutDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Command 141: the box, modal over the owner.
void ShowAboutDialog(HWND owner);

}  // namespace larkon
