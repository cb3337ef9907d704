// A static control that acts as a link: the logic both runtimes share; each
// keeps its own fonts and cursor source around it.
#pragma once

#include <windows.h>

namespace quarl::base {

// How one runtime's static links look and behave.
struct STATICLINK_STYLE {
  HFONT normal;
  HFONT underline;
  BOOL(WINAPI* cursorPos)(LPPOINT);
  // Whether a click inside the link also puts it back to its normal look at once.
  bool clickResets;
};

// The colour message (the brush for this control, else 0), the hover look on
// mouse moves, and the command on a click inside the link. The hot flag lives
// in the control's user-data word.
LRESULT HandleStaticLink(const STATICLINK_STYLE& style, HWND dialog, int id, UINT message, WPARAM wParam,
                         LPARAM lParam);

}  // namespace quarl::base
