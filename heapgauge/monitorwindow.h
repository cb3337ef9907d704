// The main window both monitors build on: the dialog procedure with its
// timers, the notification icon and its mouse, the refresh rate and its menu
// items, the autostart item, hiding and showing, and the end of the window.
// Each program supplies what differs (its dialog, its figures and graphs, its
// commands and menus) through a MONITORCALLS table.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "heapgauge/miniwindow.h"
#include "quarl/systray.h"

namespace monitor {

constexpr UINT WM_TRAYNOTIFY = 4500;
constexpr UINT_PTR kRefreshTimer = 4000;
constexpr UINT_PTR kPollTimer = 4002;
constexpr DWORD kDefaultRate = 500;
constexpr DWORD kGraphSpanMs = 180000;
constexpr DWORD kGraphIntervalMs = 500;

// The refresh rate in force: 0 counts as the default.
inline DWORD EffectiveRate(DWORD rate) { return rate ? rate : kDefaultRate; }

struct MONITORWINDOW;

// What a program's main window does in its own way. Each entry gets the
// program's state, which starts with MONITORWINDOW.
struct MONITORCALLS {
  // Fills the window (the state already knows it) and returns the dialog's answer.
  BOOL (*init)(MONITORWINDOW* state);
  void (*refresh)(MONITORWINDOW* state);
  BOOL (*command)(MONITORWINDOW* state, UINT id);
  // A mouse move over the main window.
  void (*hover)(MONITORWINDOW* state);
  void (*drawItem)(MONITORWINDOW* state, const DRAWITEMSTRUCT* d);
  // The notification menu as it opens now; the caller destroys it.
  HMENU (*trayMenu)(MONITORWINDOW* state);
  // Frees what the program's own window holds, before the shared end.
  void (*destroy)(MONITORWINDOW* state);
  UINT showHideCommand;  // the command a double click on the icon gives
  // Re-arms the refresh timer at the rate in force on each of its ticks (a
  // window whose first tick comes at once).
  BOOL rearmRefresh;
  // The option that decides whether minimising hides the window to the
  // notification area (on when unset); null: it always does.
  const wchar_t* hideMinimizedOption;
};

// The shared part of a main window's state: the program's state derives from
// it, one object for the program's life.
struct MONITORWINDOW {
  HWND window;
  quarl::_SYSTRAYICON tray;
  MINIWINDOW mini;
  DWORD refreshRate;
  BOOL autostart;  // started hidden in the notification area
  const MONITORCALLS* calls;
};

// Creates the main window from dialog `dialogId` of the stored instance on the
// calling thread; state (with its calls) must live as long as the window.
HWND CreateMonitorWindow(MONITORWINDOW* state, int dialogId);

// ---- pieces for the programs' own parts -----------------------------------------

struct RATEITEM {
  UINT id;
  DWORD ms;
  const wchar_t* english;
  const wchar_t* german;
};
// The rate a menu command chooses: TRUE when the command is one of the items,
// and then the window's timer runs at that rate and its menu is refreshed.
BOOL OnRateCommand(MONITORWINDOW* state, const RATEITEM* rates, int count, UINT id, void (*refreshMenu)(MONITORWINDOW*));
// Names every rate item in the current language and checks the one in force.
void CheckRateItems(HMENU menu, const RATEITEM* rates, int count, DWORD rate);

// Names a menu item in the current language and checks it as given.
void SetCheckItem(HMENU menu, UINT id, BOOL checked, const wchar_t* english, const wchar_t* german);
// Flips a stored on/off option.
void ToggleOption(const wchar_t* name, BOOL byDefault);
// Adds or removes the program's Run entry.
void ToggleAutostart(const wchar_t* valueName);

// The stored instance's icon `id` at size x size.
HICON LoadIconSized(UINT id, int size);
// Gives the window its icons and its menu `menuId` in place of the template's.
void SetUpFrame(HWND window, HICON big, HICON small, UINT menuId);
// Shows the notification icon `icon` under the program's name.
void ShowTrayIcon(MONITORWINDOW* state, HICON icon, UINT iconId);
// Reads the stored refresh rate and starts the refresh timer, its first tick
// after `firstMs` (0: after the rate).
void StartRefreshing(MONITORWINDOW* state, DWORD firstMs);
// Creates the (hidden) mini window from dialog `dialogId`.
void SetUpMiniWindow(MONITORWINDOW* state, int dialogId, PFN_MiniPaint paint, const int* boldIds, int boldCount,
                     BOOL glassNeedsTheme);
// Destroys the icons given and clears them.
void DestroyIcons(std::initializer_list<HICON*> icons);
// Fills an owner-drawn colour mark.
void FillMark(const DRAWITEMSTRUCT* d, COLORREF colour);
// Hides a visible window, else brings it to the front.
void ShowOrHide(HWND window);

}  // namespace monitor
