// The rules of the task-info panel, its owner-drawn buttons and the priority
// names that need no window: the container's layout, the start text, the face
// colour of a focused button and where a button's icon and text go.
#pragma once

#include <windows.h>

#include <cstddef>

#include "larkon/shell/processrules.h"

namespace larkon {

// The container's two parts: the summary (dialog 181) on the left and the
// notebook (dialog 184) right of it.
struct PANELLAYOUT {
  PLACE summary;
  PLACE notebook;
};
constexpr LONG kSummaryMinWidth = 293;
constexpr LONG kSummaryMaxWidth = 400;
constexpr LONG kNotebookGap = 10;
constexpr LONG kNotebookMaxWidth = 820;
// For a container client area of that size: the summary takes a third of the
// width plus 50 (293 to 400 pixels); the notebook the rest after a gap of 10,
// at most 820 pixels and then right-aligned.
PANELLAYOUT ComputePanelLayout(LONG width, LONG height);

// The face of a button with the focus: each channel 10 brighter, at most 255
// (a plain add of 0x0A0A0A would carry from one channel into the next).
COLORREF FocusFaceColour(COLORREF face);

// Where an owner-drawn button's parts go in its item rectangle: the face inside
// a 1-pixel border, the 16 x 16 icon 6 pixels into the face and centred
// vertically, the text 6 pixels into the face or 21 pixels after the icon.
struct BUTTONPARTS {
  RECT face;
  POINT icon;
  RECT text;
};
constexpr int kButtonIconSize = 16;
BUTTONPARTS LayoutButtonParts(const RECT& item, BOOL hasIcon);

// The texts the start text is made of, in the language of the run: string 328
// ("Yesterday, "), string 329 (the date prefix: month, day, year) and string
// 330 ("Started %s").
struct STARTTEXTS {
  const wchar_t* yesterday;
  const wchar_t* datePrefix;
  const wchar_t* started;
};
// Whether `day` is the calendar day before `now` (across a month or year end).
BOOL IsDayBefore(const SYSTEMTIME& day, const SYSTEMTIME& now);
// The General page's start text of a process started at `start` (local time),
// seen at `now`: no day prefix for today, "Yesterday, " for the day before,
// the date otherwise; " by" when the parent is listed. An unknown time (year 0
// or 1601) gives an empty text. Always terminated; cut to cch.
void FormatStartText(const SYSTEMTIME& start, const SYSTEMTIME& now, BOOL parentListed, const STARTTEXTS& texts,
                     wchar_t* buf, size_t cch);

// The six priority classes in menu order: the command that sets one, its
// system value and the string that names it.
struct PRIORITYCLASS {
  UINT command;
  DWORD value;
  UINT name;
};
extern const PRIORITYCLASS kPriorityClasses[6];
// The class a priority command sets; 0 for any other command.
DWORD PriorityOfCommand(UINT command);
// The string id naming a class; 0 for a value not in the table ("n/a").
UINT PriorityNameId(DWORD priorityClass);
constexpr wchar_t kPriorityUnknown[] = L"n/a";

// A text from data (a path, a window title) as a menu item's text: every "&"
// doubled, so that none becomes a mnemonic. Always terminated; cut to cch
// without splitting a pair.
void DoubleAmpersands(const wchar_t* text, wchar_t* buf, size_t cch);

// The most characters a process's note holds (the notes edit's limit).
constexpr UINT kNoteChars = 1023;

}  // namespace larkon
