// The flat toolbar above the process list: 18 positions of icon buttons whose
// texts are their tooltips, in the language of the run. Its buttons send their
// commands to the main window.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "quarl/base/objhdr.h"

namespace larkon {

struct _TOOLBAR {
  quarl::OBJHEADER header;  // the class's 8-character tag, creator, size
  HWND window;
  HIMAGELIST images;  // destroyed with the object
};

// One position: a command with its image (an icon of the icon table) and its
// tooltip pair, or a separator (command 0).
struct TOOLBARBUTTON {
  UINT command;
  UINT icon;
  const wchar_t* english;
  const wchar_t* german;
};
constexpr int kToolbarPositions = 18;
constexpr int kToolbarImages = 15;
extern const TOOLBARBUTTON kToolbarButtons[kToolbarPositions];

// Creates the object and its toolbar window on the main window (buttons of
// commands the program does not carry out yet stay disabled) and shows it; null
// when the window cannot be made.
_TOOLBAR* CreateToolbar(HWND mainWindow);
// A valid toolbar object (not null, the class's tag).
BOOL IsToolbar(const _TOOLBAR* toolbar);
// The toolbar's height; 0 without a valid object.
int ToolbarHeight(const _TOOLBAR* toolbar);
// Lets the toolbar fit itself to the main window's width again.
void LayoutToolbar(_TOOLBAR* toolbar);
// Enables or disables a command's button.
void EnableToolbarCommand(_TOOLBAR* toolbar, UINT command, BOOL enable);
// Destroys the image list (the window goes with the main window), marks the
// object deleted and frees it; the pointer is cleared.
void FreeToolbar(_TOOLBAR** toolbar);

}  // namespace larkon
