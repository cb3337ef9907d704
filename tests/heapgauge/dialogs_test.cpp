// The memory monitor's dialogs, each run modally on a thread of its own and
// read back: optimization settings (134), limited access (153), about (157).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "heapgauge/dialogs.h"
#include "heapgauge/monitorseams.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/heapgauge_ids.h"
#include "tests/common/testutil.h"
#include "tests/heapgauge/hgwindow.h"

namespace {

using testutil::HeapGaugeWindow;
using HeapGaugeDialogs = HeapGaugeWindow;

std::wstring TextOf(HWND dlg, int id) {
  wchar_t text[256] = L"";
  GetDlgItemTextW(dlg, id, text, 256);
  return text;
}

struct SettingsRun {
  ULONGLONG totalKB;
};
INT_PTR RunSettings(void* c) { return heapgauge::ShowOptimizeSettings(nullptr, static_cast<SettingsRun*>(c)->totalKB); }
INT_PTR RunLimited(void*) { return heapgauge::ShowLimitedAccess(nullptr); }
INT_PTR RunAbout(void*) {
  heapgauge::ShowAbout(nullptr);
  return 1;
}

void Click(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

// The header's brush as the dialog hands it out for its band.
HBRUSH BandBrush(HWND dlg) {
  HDC dc = CreateCompatibleDC(nullptr);
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_HG_BAND))));
  DeleteDC(dc);
  return brush;
}

TEST_F(HeapGaugeDialogs, OptimizationSettingsStoreOnOkOnly) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    RegDeleteValueW(regOptions.GetKey(), L"OptAuto");
    RegDeleteValueW(regOptions.GetKey(), L"OptTrigger");
    SettingsRun run = {67108864};  // 64 GB
    testutil::ModalRun modal(RunSettings, &run);
    HWND dlg = modal.NextWindow();
    ASSERT_NE(nullptr, dlg);
    // The defaults: automatic, 75 %, only when idle.
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dlg, IDC_HG_OPT_AUTO));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dlg, IDC_HG_OPT_IDLE));
    EXPECT_EQ(75, SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_GETPOS, 0, 0));
    EXPECT_EQ(50, SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(90, SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_GETRANGEMAX, 0, 0));
    EXPECT_EQ(L"75% (49152 MB)", TextOf(dlg, IDC_HG_OPT_TRIGGER_TEXT));
    // The label follows the slider, in 64 bits.
    SendDlgItemMessageW(dlg, IDC_HG_OPT_TRIGGER, TBM_SETPOS, TRUE, 90);
    SendMessageW(dlg, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_HG_OPT_TRIGGER)));
    EXPECT_EQ(L"90% (58982 MB)", TextOf(dlg, IDC_HG_OPT_TRIGGER_TEXT));
    // Off, the slider and the idle choice are greyed.
    Click(dlg, IDC_HG_OPT_AUTO);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_HG_OPT_TRIGGER)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_HG_OPT_IDLE)));
    Click(dlg, IDC_HG_OPT_AUTO);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_HG_OPT_TRIGGER)));
    Click(dlg, IDC_HG_OPT_AUTO);
    // The header's font and brush belong to the dialog and go with it.
    HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dlg, IDC_HG_BAND_TITLE, WM_GETFONT, 0, 0));
    HBRUSH brush = BandBrush(dlg);
    ASSERT_EQ(DWORD(OBJ_FONT), GetObjectType(font));
    ASSERT_EQ(DWORD(OBJ_BRUSH), GetObjectType(brush));
    PostMessageW(dlg, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    EXPECT_EQ(ok ? TRUE : FALSE, modal.Finish());
    EXPECT_EQ(0u, GetObjectType(font));
    EXPECT_EQ(0u, GetObjectType(brush));
    EXPECT_EQ(ok ? 0u : 1u, regOptions.GetOptionDWORD(L"OptAuto", 1));
    EXPECT_EQ(ok ? 90u : 75u, regOptions.GetOptionDWORD(L"OptTrigger", 75));
  }
}

// The shell accepts the elevated start (Wine would run it unelevated).
HINSTANCE WINAPI AcceptRunas(HWND, LPCWSTR verb, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  return reinterpret_cast<HINSTANCE>(INT_PTR(lstrcmpW(verb, L"runas") == 0 ? 42 : 2));
}

TEST_F(HeapGaugeDialogs, LimitedAccessStoresTheChoiceAndRestartsElevated) {
  struct Case {
    int button;
    bool check;
    BOOL restarted;
  } cases[] = {{IDCANCEL, true, FALSE}, {IDCANCEL, false, FALSE}, {IDOK, true, TRUE}};
  quarl::SetShellExecuteHook(AcceptRunas);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    regOptions.SetOptionBOOL(L"RequestElevation", !c.check);
    testutil::ModalRun modal(RunLimited, nullptr);
    HWND dlg = modal.NextWindow();
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(c.check ? BST_UNCHECKED : BST_CHECKED, IsDlgButtonChecked(dlg, IDC_HG_ELEVATE_CHECK));
    Click(dlg, IDC_HG_ELEVATE_CHECK);
    PostMessageW(dlg, WM_COMMAND, c.button, 0);
    EXPECT_EQ(c.restarted, modal.Finish());
    EXPECT_EQ(c.check, regOptions.GetOptionBOOL(L"RequestElevation", !c.check) != 0);
  }
  quarl::SetShellExecuteHook(nullptr);
}

TEST_F(HeapGaugeDialogs, AboutShowsTheIdentityAndFreesItsImages) {
  testutil::ModalRun modal(RunAbout, nullptr);
  HWND dlg = modal.NextWindow();
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(L"Info about Quenby HeapSentry", [&] {
    wchar_t t[128];
    GetWindowTextW(dlg, t, 128);
    return std::wstring(t);
  }());
  EXPECT_EQ(L"Quenby HeapSentry", TextOf(dlg, IDC_HG_ABOUT_NAME));
  EXPECT_EQ(std::wstring(quarl::GetFullVersionStr()), TextOf(dlg, IDC_HG_ABOUT_VERSION));
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_HG_ABOUT_ICON, STM_GETICON, 0, 0));
  auto banner = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dlg, IDC_HG_ABOUT_BANNER, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ICONINFO ii = {};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  BITMAP bm = {};
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(48, bm.bmWidth);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  ASSERT_EQ(DWORD(OBJ_BITMAP), GetObjectType(banner));
  PostMessageW(dlg, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(1, modal.Finish());
  EXPECT_EQ(0u, GetObjectType(banner));
  EXPECT_FALSE(GetIconInfo(icon, &ii));
}

// The shell as the help command meets it: what it was asked to open, and
// whether it finds the file.
std::wstring g_opened;
INT_PTR g_openAnswer;
HINSTANCE WINAPI RecordOpen(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  g_opened = file ? file : L"";
  return reinterpret_cast<HINSTANCE>(g_openAnswer);
}
INT_PTR RunHelp(void*) {
  heapgauge::OpenHelp(nullptr);
  return 1;
}

TEST_F(HeapGaugeDialogs, HelpOpensTheFileBesideTheProgramOrSaysItIsMissing) {
  monitor::SetShellOpenSource(RecordOpen);
  // The file is the one beside the program, whatever the current folder is.
  const std::wstring beside = testutil::SelfDir() + L"HeapGaugeHelp_en.chm";
  g_openAnswer = 42;
  {
    testutil::ModalRun modal(RunHelp, nullptr);
    EXPECT_EQ(nullptr, modal.NextWindow(3000));  // found: nothing to tell
    EXPECT_EQ(1, modal.Finish());
  }
  EXPECT_EQ(beside, g_opened);
  const struct {
    DWORD lang;
    const wchar_t* text;
  } langs[] = {{1033, L"HeapSentry could not find the helpfile."},
               {1031, L"HeapSentry konnte die Hilfedatei nicht finden."}};
  g_openAnswer = 2;  // the shell's "file not found"
  for (const auto& lang : langs) {
    SCOPED_TRACE(lang.lang);
    quarl::SetCurrentLangID(lang.lang);
    g_opened.clear();
    testutil::ModalRun modal(RunHelp, nullptr);
    HWND box = modal.NextWindow();
    ASSERT_NE(nullptr, box);
    wchar_t caption[64] = L"";
    GetWindowTextW(box, caption, 64);
    EXPECT_STREQ(L"HeapSentry", caption);
    EXPECT_EQ(lang.text, TextOf(box, 0xFFFF));  // the message box's text
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1, modal.Finish());
    EXPECT_EQ(beside, g_opened);
  }
  monitor::SetShellOpenSource(nullptr);
}

}  // namespace
