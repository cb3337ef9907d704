// The compatibility runtime's user-interface helpers: the warning dialog that
// sizes itself to its texts, a notification-area icon, the static link, two
// list-view shortcuts and the shell's run dialog.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "dovrak/dovrakapi.h"
#include "quarl/base/trayicon.h"

// Dialog 1018 of the library over the owner: the heading in bold above the text,
// the title as caption (the template's when empty); any text may be null.
// 1 (OK) or 2 (cancel, Escape, close box).
BRVT_API INT_PTR SKRN_ShowWarning(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* title);
// The same dialog under its second name.
BRVT_API INT_PTR SKRN_ShowInfo(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* title);

// What the warning dialog hands its procedure; the texts are never null.
struct SKRN_WARNINGPARAM {
  const wchar_t* title;
  const wchar_t* heading;
  const wchar_t* text;
  DWORD reserved;  // 0
};

// A notification-area icon; as quarl::_SYSTRAYICON, except that Init also sets
// the info flag, so the (empty) balloon fields travel with every add and change
// until a balloon has been shown.
class BRVT_API SKRN_SYSTRAYICON {
 public:
  SKRN_SYSTRAYICON();
  BOOL Init(HWND window, HICON icon, const wchar_t* tip, UINT id, UINT callbackMessage);
  BOOL Show();
  BOOL ShowBallonTip(const wchar_t* text, const wchar_t* title, UINT unused, DWORD infoFlags);
  BOOL SetIcon(HICON icon);
  BOOL Delete();

  BOOL IsShown() const { return icon.shown; }
  const NOTIFYICONDATAW& Data() const { return icon.nid; }

 private:
  quarl::base::TRAYICON icon;  // the shown flag, then the system's record
};

// A static control as a link, with the runtime's fonts. A click inside sends the
// dialog WM_COMMAND with the id and leaves the hover look until the cursor has
// left the link. The result is the brush for WM_CTLCOLORSTATIC of this control,
// else 0.
BRVT_API LRESULT SKRN_HandleStaticLink(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

BRVT_API int SKRN_ListViewAddColumn(HWND listView, int index, const wchar_t* text, int width, int format);
BRVT_API LPARAM SKRN_ListViewGetItemParam(HWND listView, int item);

// The shell's run-file dialog (SHELL32 ordinal 61) with the title and prompt; the
// shell works out the working folder from the file name. Nothing happens when
// the shell lacks that entry.
BRVT_API void SKRN_OpenRunDialog(HWND owner, const wchar_t* title, const wchar_t* prompt);
