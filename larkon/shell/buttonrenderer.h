// The one painter of every owner-drawn button of the main program (the panel's
// buttons and tabs, later the inspection windows' buttons): a flat face in a
// 1-pixel border, the button's small icon and its text on one line.
#pragma once

#include <windows.h>

namespace larkon {

// The colours a button is painted with.
struct BUTTONCOLOURS {
  COLORREF pressed;  // the face of a pressed button
  COLORREF face;     // the face otherwise (a focused button's is brighter)
  COLORREF border;
  COLORREF text;
  COLORREF disabledText;  // the text of a disabled button
};
// The system's: button highlight, button face, shadow, dark shadow and grey
// text. (The highlight the pressed face takes is the button highlight: the
// selection colour is dark, and the text on it is dark too.) A disabled button
// shows its text grey and its icon dimmed, so that it does not look clickable.
BUTTONCOLOURS SystemButtonColours();

// Paints the button of a WM_DRAWITEM record with the system's colours; FALSE
// (nothing painted) for anything but a button. Every dialog of the program with
// owner-drawn buttons hands its WM_DRAWITEM here.
BOOL DrawOwnerButton(const DRAWITEMSTRUCT* item);
// The same with the given colours.
BOOL DrawOwnerButtonWith(const DRAWITEMSTRUCT* item, const BUTTONCOLOURS& colours);

}  // namespace larkon
