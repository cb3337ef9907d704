#include "heapgauge/dialogs.h"

#include <commctrl.h>

#include "heapgauge/memfigures.h"
#include "heapgauge/monitorabout.h"
#include "heapgauge/monitorstart.h"
#include "heapgauge/optimizer.h"
#include "quarl/appinfo.h"
#include "quarl/base/fonts.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/heapgauge_ids.h"

namespace heapgauge {

namespace {

constexpr COLORREF kSettingsBand = 0xCB9C77;
constexpr COLORREF kLimitedBand = 0x08C2FF;

// The coloured header of a dialog: its band, title font and brush live as long
// as the dialog.
struct HEADER {
  COLORREF band;
  COLORREF text;
  HBRUSH brush;
  HFONT font;
};

void InitHeader(HWND dlg, HEADER* h) {
  h->brush = CreateSolidBrush(h->band);
  h->font = quarl::base::CreateFaceFont(L"Tahoma", 18, {FW_NORMAL, false, false});
  if (h->font) SendDlgItemMessageW(dlg, IDC_HG_BAND_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(h->font), TRUE);
}

INT_PTR HeaderColour(const HEADER* h, HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  if (id != IDC_HG_BAND && id != IDC_HG_BAND_TITLE && id != IDC_HG_BAND_ICON) return 0;
  SetTextColor(dc, h->text);
  SetBkColor(dc, h->band);
  return reinterpret_cast<INT_PTR>(h->brush);
}

void FreeHeader(HEADER* h) {
  if (h->brush) DeleteObject(h->brush);
  if (h->font) DeleteObject(h->font);
  h->brush = nullptr;
  h->font = nullptr;
}

// ---- optimization settings (134) -----------------------------------------------

struct SETTINGSDLG {
  HEADER header;
  ULONGLONG totalPhysKB;
};

void ShowTrigger(HWND dlg, const SETTINGSDLG* d) {
  const DWORD pos = DWORD(SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_GETPOS, 0, 0));
  wchar_t text[64];
  FormatTriggerText(text, 64, pos, d->totalPhysKB);
  quarl::SetDlgItemTextW(dlg, IDC_HG_OPT_TRIGGER_TEXT, text);
}

void EnableAutoControls(HWND dlg) {
  const BOOL on = IsDlgButtonChecked(dlg, IDC_HG_OPT_AUTO) == BST_CHECKED;
  EnableWindow(GetDlgItem(dlg, IDC_HG_OPT_TRIGGER), on);
  EnableWindow(GetDlgItem(dlg, IDC_HG_OPT_IDLE), on);
}

INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = reinterpret_cast<SETTINGSDLG*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      d = reinterpret_cast<SETTINGSDLG*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      InitHeader(dlg, &d->header);
      const OPT_SETTINGS s = ReadOptimizerSettings();
      CheckDlgButton(dlg, IDC_HG_OPT_AUTO, s.autoOn ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dlg, IDC_HG_OPT_IDLE, s.idleOnly ? BST_CHECKED : BST_UNCHECKED);
      SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_SETRANGE, TRUE, MAKELPARAM(kTriggerMin, kTriggerMax));
      SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_SETPOS, TRUE, LPARAM(s.trigger));
      ShowTrigger(dlg, d);
      EnableAutoControls(dlg);
      quarl::CenterWindow(dlg, GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow());
      return TRUE;
    }
    case WM_HSCROLL:
      if (d) ShowTrigger(dlg, d);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return d ? HeaderColour(&d->header, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)) : 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_HG_OPT_AUTO:
          EnableAutoControls(dlg);
          return TRUE;
        case IDOK: {
          OPT_SETTINGS s;
          s.autoOn = IsDlgButtonChecked(dlg, IDC_HG_OPT_AUTO) == BST_CHECKED;
          s.idleOnly = IsDlgButtonChecked(dlg, IDC_HG_OPT_IDLE) == BST_CHECKED;
          s.trigger = DWORD(SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_GETPOS, 0, 0));
          SaveOptimizerSettings(s);
          EndDialog(dlg, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (d) FreeHeader(&d->header);
      return FALSE;
  }
  return FALSE;
}

// ---- limited access (153) ------------------------------------------------------

struct LIMITEDDLG {
  HEADER header;
  BOOL restarted;
};

INT_PTR CALLBACK LimitedProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = reinterpret_cast<LIMITEDDLG*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      d = reinterpret_cast<LIMITEDDLG*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      InitHeader(dlg, &d->header);
      CheckDlgButton(dlg, IDC_HG_ELEVATE_CHECK,
                     regOptions.GetOptionBOOL(L"RequestElevation", FALSE) ? BST_CHECKED : BST_UNCHECKED);
      quarl::CenterWindow(dlg, GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow());
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return d ? HeaderColour(&d->header, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp)) : 0;
    case WM_COMMAND: {
      const UINT id = LOWORD(wp);
      if (id != IDOK && id != IDCANCEL) return FALSE;
      regOptions.SetOptionBOOL(L"RequestElevation", IsDlgButtonChecked(dlg, IDC_HG_ELEVATE_CHECK) == BST_CHECKED);
      if (id == IDOK) {
        if (HWND owner = GetParent(dlg)) quarl::SaveWindowPlacement(owner, L"MainWndPlacement");
        d->restarted = quarl::LaunchElevatedInstance();
      }
      EndDialog(dlg, id);
      return TRUE;
    }
    case WM_DESTROY:
      if (d) FreeHeader(&d->header);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

BOOL ShowOptimizeSettings(HWND owner, ULONGLONG totalPhysKB) {
  SETTINGSDLG d = {{kSettingsBand, RGB(255, 255, 255), nullptr, nullptr}, totalPhysKB};
  return quarl::DialogBoxParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_HG_OPTIMIZE), owner, SettingsProc,
                                reinterpret_cast<LPARAM>(&d)) == IDOK;
}

BOOL ShowLimitedAccess(HWND owner) {
  LIMITEDDLG d = {{kLimitedBand, RGB(0, 0, 0), nullptr, nullptr}, FALSE};
  quarl::DialogBoxParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_HG_LIMITED), owner, LimitedProc,
                         reinterpret_cast<LPARAM>(&d));
  return d.restarted;
}

// The about box (157).
void ShowAbout(HWND owner) {
  static const monitor::ABOUTBOX kAbout = {IDD_HG_ABOUT,        IDI_HEAPGAUGE,     IDC_HG_ABOUT_ICON,
                                           IDC_HG_ABOUT_NAME,   IDC_HG_ABOUT_VERSION, IDC_HG_ABOUT_LINK,
                                           IDB_HG_BANNER,       IDC_HG_ABOUT_BANNER};
  monitor::ShowAboutBox(owner, kAbout);
}

void OpenHelp(HWND owner) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // Without the program's own folder the file is not looked for at all, least
  // of all in the current folder.
  wchar_t* slash = n && n < MAX_PATH ? wcsrchr(path, L'\\') : nullptr;
  wchar_t file[MAX_PATH + 32] = L"";
  if (slash) {
    slash[1] = 0;
    quarl::FormatW(file, MAX_PATH + 32, L"%s%s", path, L"HeapGaugeHelp_en.chm");
  }
  if (file[0] && monitor::ShellOpen(owner, file)) return;
  MessageBoxW(owner,
              quarl::HardcodeLangString(L"HeapSentry could not find the helpfile.",
                                        L"HeapSentry konnte die Hilfedatei nicht finden."),
              quarl::GetAppName(), MB_OK | MB_ICONERROR);
}

}  // namespace heapgauge
