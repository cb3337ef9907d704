#include "larkon/shell/listextras.h"

#include <algorithm>

#include "larkon/shell/mainwindow.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

#ifndef EM_SETCUEBANNER
#define EM_SETCUEBANNER 0x1501
#endif

namespace larkon {
namespace {

wchar_t g_filter[kFilterChars];
HIGHLIGHTS g_highlights;
BOOL g_holdMarks;

// The tick count without its 49-day wrap (GetTickCount64 is not on every
// system the program runs on). Read on the main window's thread only.
ULONGLONG SystemClock() {
  static DWORD last;
  static ULONGLONG high;
  const DWORD now = GetTickCount();
  if (now < last) high += 0x100000000ULL;
  last = now;
  return high + now;
}
ULONGLONG (*g_clock)() = SystemClock;

// The field wants Escape for itself: the dialog manager would make it the
// window's cancel command, which closes the program.
LRESULT CALLBACK SearchFieldProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  switch (msg) {
    case WM_GETDLGCODE:
      if (lp && reinterpret_cast<const MSG*>(lp)->message == WM_KEYDOWN && wp == VK_ESCAPE)
        return DefSubclassProc(edit, msg, wp, lp) | DLGC_WANTMESSAGE;
      break;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) {
        SetWindowTextW(edit, L"");
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == 27) return 0;  // no beep for the Escape just taken
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, SearchFieldProc, 1);
      break;
  }
  return DefSubclassProc(edit, msg, wp, lp);
}

}  // namespace

HWND CreateSearchField(HWND mainWindow) {
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL, 0, 0,
                              kSearchFieldWidth, 20, mainWindow, reinterpret_cast<HMENU>(IDC_SEARCH_FIELD),
                              quarl::GetStoredInstance(), nullptr);
  if (!edit) return nullptr;
  SendMessageW(edit, WM_SETFONT, SendMessageW(mainWindow, WM_GETFONT, 0, 0), FALSE);
  SendMessageW(edit, EM_LIMITTEXT, kFilterChars - 1, 0);
  wchar_t cue[128];
  quarl::CopyW(cue, 128, g_langModule.GetLangString(IDS_SEARCH_CUE));
  SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue));
  SetWindowSubclass(edit, SearchFieldProc, 1, 0);
  // Above the toolbar, whose row it shares.
  SetWindowPos(edit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return edit;
}

void LayoutSearchField(HWND mainWindow, HWND toolbar) {
  HWND edit = GetDlgItem(mainWindow, IDC_SEARCH_FIELD);
  if (!edit) return;
  RECT client;
  GetClientRect(mainWindow, &client);
  int rowHeight = 0, buttonsRight = 0;
  if (toolbar && IsWindowVisible(toolbar)) {
    RECT bar;
    GetWindowRect(toolbar, &bar);
    rowHeight = bar.bottom - bar.top;
    const int buttons = int(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
    RECT last = {};
    if (buttons > 0 && SendMessageW(toolbar, TB_GETITEMRECT, WPARAM(buttons - 1), reinterpret_cast<LPARAM>(&last)))
      buttonsRight = last.right;
  }
  // The edit's own height for its font, centred in the toolbar's row.
  HDC dc = GetDC(edit);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  const int height = tm.tmHeight + 6;
  const int right = client.right - 4;
  const int left = std::max<int>(buttonsRight + 8, right - kSearchFieldWidth);
  const int width = right - left;
  const BOOL room = width >= 60;
  const int top = rowHeight > height ? (rowHeight - height) / 2 : 0;
  SetWindowPos(edit, HWND_TOP, left, top, room ? width : 0, height, SWP_NOACTIVATE);
  if (room != IsWindowVisible(edit)) ShowWindow(edit, room ? SW_SHOWNA : SW_HIDE);
}

ROWEXTRAS CurrentRowExtras() {
  ROWEXTRAS extras = {};
  extras.filter = g_filter;
  extras.highlights = &g_highlights;
  extras.settings.markNew = regOptions.GetOptionBOOL(L"HighlightNew", kHighlightNewDefault);
  extras.settings.markEnded = regOptions.GetOptionBOOL(L"HighlightEnded", kHighlightEndedDefault);
  extras.settings.durationMs = EffectiveHighlightMs(regOptions.GetOptionDWORD(L"HighlightDuration", kDefaultHighlightMs));
  extras.nowMs = g_clock();
  extras.advance = !g_holdMarks;
  return extras;
}

void HoldRowMarks(BOOL hold) { g_holdMarks = hold; }

void ResetRowExtras() {
  g_filter[0] = 0;
  g_highlights.Reset();
}

const wchar_t* CurrentFilter() { return g_filter; }

void SearchTextChanged(_MAINWINDOW* state) {
  wchar_t text[kFilterChars] = L"";
  GetDlgItemTextW(state->window, IDC_SEARCH_FIELD, text, int(kFilterChars));
  wchar_t folded[kFilterChars];
  FoldFilter(text, folded, kFilterChars);
  if (wcscmp(folded, g_filter) == 0) return;
  quarl::CopyW(g_filter, kFilterChars, folded);
  HoldRowMarks(TRUE);
  RefreshViews(state);
  HoldRowMarks(FALSE);
}

BOOL ClearSearchField(HWND mainWindow) {
  HWND edit = GetDlgItem(mainWindow, IDC_SEARCH_FIELD);
  if (!edit || GetWindowTextLengthW(edit) == 0) return FALSE;
  SetWindowTextW(edit, L"");  // its change notification refreshes the list
  return TRUE;
}

BOOL TakeListExtrasKey(HWND mainWindow, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || !mainWindow) return FALSE;
  if (msg.hwnd != mainWindow && !IsChild(mainWindow, msg.hwnd)) return FALSE;
  if (!(GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000)) return FALSE;
  const BOOL shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (msg.wParam == 'F' && shift) {
    PostMessageW(mainWindow, WM_COMMAND, IDM_FIND_OBJECT, 0);
    return TRUE;
  }
  if ((msg.wParam == 'E' || msg.wParam == 'F') && !shift) {
    HWND edit = GetDlgItem(mainWindow, IDC_SEARCH_FIELD);
    if (!edit || !IsWindowVisible(edit)) return FALSE;
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return TRUE;
  }
  return FALSE;
}

BOOL ListCustomDraw(const _PROCESSLISTVIEW* view, NMLVCUSTOMDRAW* draw, LRESULT* result) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
    // Nothing marked: the control draws as it always does.
    *result = view->cache.anyMark ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    return TRUE;
  }
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return FALSE;
  *result = CDRF_DODEFAULT;
  switch (ProcessRowMark(view, DWORD(draw->nmcd.lItemlParam))) {
    case kMarkNew:
      draw->clrTextBk = kNewRowColour;
      draw->clrText = RGB(0, 0, 0);
      *result = CDRF_NEWFONT;
      break;
    case kMarkEnded:
      draw->clrTextBk = kEndedRowColour;
      draw->clrText = RGB(0, 0, 0);
      *result = CDRF_NEWFONT;
      break;
    case kMarkAncestor:
      draw->clrText = GetSysColor(COLOR_GRAYTEXT);
      *result = CDRF_NEWFONT;
      break;
    default:
      break;
  }
  return TRUE;
}

void InitHighlightOptions(HWND page) {
  const struct {
    int control;
    UINT text;
  } texts[] = {{IDC_OPTIONS_HL_GROUP, IDS_OPTIONS_HL_GROUP},   {IDC_OPTIONS_HL_NEW, IDS_OPTIONS_HL_NEW},
               {IDC_OPTIONS_HL_ENDED, IDS_OPTIONS_HL_ENDED},   {IDC_OPTIONS_HL_LABEL, IDS_OPTIONS_HL_LABEL},
               {IDC_OPTIONS_HL_SECONDS, IDS_OPTIONS_HL_SECONDS}};
  for (const auto& t : texts) {
    wchar_t text[128];
    quarl::CopyW(text, 128, g_langModule.GetLangString(t.text));
    SetDlgItemTextW(page, t.control, text);
  }
  CheckDlgButton(page, IDC_OPTIONS_HL_NEW, regOptions.GetOptionBOOL(L"HighlightNew", kHighlightNewDefault) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_OPTIONS_HL_ENDED,
                 regOptions.GetOptionBOOL(L"HighlightEnded", kHighlightEndedDefault) ? BST_CHECKED : BST_UNCHECKED);
  const DWORD ms = EffectiveHighlightMs(regOptions.GetOptionDWORD(L"HighlightDuration", kDefaultHighlightMs));
  SendDlgItemMessageW(page, IDC_OPTIONS_HL_DURATION, EM_LIMITTEXT, 2, 0);
  SetDlgItemInt(page, IDC_OPTIONS_HL_DURATION, (ms + 999) / 1000, FALSE);
}

void ApplyHighlightOptions(HWND page) {
  regOptions.SetOptionBOOL(L"HighlightNew", IsDlgButtonChecked(page, IDC_OPTIONS_HL_NEW) == BST_CHECKED);
  regOptions.SetOptionBOOL(L"HighlightEnded", IsDlgButtonChecked(page, IDC_OPTIONS_HL_ENDED) == BST_CHECKED);
  // Whole seconds, from one to a minute; an empty field is the least.
  BOOL read = FALSE;
  UINT seconds = GetDlgItemInt(page, IDC_OPTIONS_HL_DURATION, &read, FALSE);
  if (!read || seconds < 1) seconds = 1;
  if (seconds > kMostHighlightMs / 1000) seconds = kMostHighlightMs / 1000;
  regOptions.SetOptionDWORD(L"HighlightDuration", seconds * 1000);
}

void SetRowMarkClock(ULONGLONG (*clock)()) { g_clock = clock ? clock : SystemClock; }

}  // namespace larkon
