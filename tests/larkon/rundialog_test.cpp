// The run dialog and the about box over fakes of the shell, the open-file
// dialog and a history key of the test's own: nothing is started, and the
// user's real history is never read.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dovrak/dovrak_seams.h"
#include "larkon/shell/aboutdialog.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/rundialog.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

// ---- the history reader --------------------------------------------------------------

TEST(RunHistory, EntriesAreReadWithinTheirBytes) {
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::wstring data;  // stored without a terminator unless it has one
    const wchar_t* offered;  // null: not offered
  } cases[] = {
      {L"a", REG_SZ, L"notepad\\1", L"notepad"},
      {L"b", REG_SZ, L"cmd /c dir\\1", L"cmd /c dir"},
      {L"c", REG_SZ, std::wstring(L"calc\\1\0", 7), L"calc"},
      {L"d", REG_SZ, L"a", L"a"},
      {L"e", REG_SZ, L"", nullptr},
      {L"f", REG_SZ, L"\\1", nullptr},
      {L"g", REG_SZ, L"x\\", L"x\\"},
      {L"h", REG_BINARY, L"notepad", nullptr},
      {L"MRUList", REG_SZ, L"ab", nullptr},
      {L"", REG_SZ, L"unnamed", L"unnamed"},
  };
  for (const Case& c : cases) {
    const DWORD bytes = DWORD(c.data.size() * sizeof(wchar_t));
    // The bytes right after a no-access page, and right before one.
    for (bool atEnd : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (atEnd ? " at the end" : " at the start"));
      auto block = static_cast<BYTE*>(testutil::GuardAlloc(4096));
      ASSERT_NE(nullptr, block);
      BYTE* data = atEnd ? block + 4096 - bytes : block;
      memcpy(data, c.data.data(), bytes);
      wchar_t out[64];
      const BOOL offered = larkon::HistoryEntryText(c.name, DWORD(wcslen(c.name)), c.type, data, bytes, out, 64);
      EXPECT_EQ(c.offered != nullptr, offered != FALSE);
      if (c.offered) {
        EXPECT_STREQ(c.offered, out);
      }
      testutil::GuardFree(block);
    }
  }
  // A full 1024 bytes without a terminator: 512 characters, ended by the reader;
  // and a text longer than the caller's buffer is cut and ended.
  auto block = static_cast<BYTE*>(testutil::GuardAlloc(1024));
  for (int i = 0; i < 512; ++i) reinterpret_cast<wchar_t*>(block)[i] = L'a' + i % 26;
  std::vector<wchar_t> out(600, L'#');
  ASSERT_TRUE(larkon::HistoryEntryText(L"a", 1, REG_SZ, block, 1024, out.data(), out.size()));
  EXPECT_EQ(512u, wcslen(out.data()));
  ASSERT_TRUE(larkon::HistoryEntryText(L"a", 1, REG_SZ, block, 1024, out.data(), 10));
  EXPECT_STREQ(L"abcdefghi", out.data());
  // An odd byte count reads whole characters only.
  ASSERT_TRUE(larkon::HistoryEntryText(L"a", 1, REG_SZ, block + 1024 - 5, 5, out.data(), out.size()));
  EXPECT_EQ(2u, wcslen(out.data()));
  testutil::GuardFree(block);
}

// A history key of the test's own, emptied at both ends.
class HistoryKey : public testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\Quenby Software\\" + testutil::BitnessName(L"larkon_run_history");
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key_, nullptr));
  }
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  void Put(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ, bool terminated = true) {
    const DWORD bytes = DWORD((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes));
  }
  // The value names in the order the registry enumerates them.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
      wchar_t name[64];
      DWORD chars = 64;
      if (RegEnumValueW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.push_back(name);
    }
    return names;
  }
  static void Add(void* context, const wchar_t* text) { static_cast<std::vector<std::wstring>*>(context)->push_back(text); }

  std::wstring path_;
  HKEY key_ = nullptr;
};

TEST_F(HistoryKey, OfferedInEnumerationOrderPastALongValue) {
  Put(L"c", L"cmd /c exit 0\\1");
  Put(L"MRUList", L"eca");
  Put(L"a", L"notepad\\1");
  Put(L"l", std::wstring(700, L'x') + L"\\1");  // 1,406 bytes: more than the reader takes
  Put(L"b", L"notepad", REG_BINARY);
  Put(L"e", L"after the long one\\1");
  Put(L"u", std::wstring(512, L'u'), REG_SZ, false);  // 1,024 bytes, no terminator
  const std::wstring texts[26] = {
      L"notepad", L"", L"cmd /c exit 0", L"", L"after the long one",
  };
  std::vector<std::wstring> expected;
  for (const std::wstring& name : Names()) {
    if (name == L"c" || name == L"a" || name == L"e") expected.push_back(texts[name[0] - L'a']);
    if (name == L"u") expected.push_back(std::wstring(512, L'u'));
  }
  std::vector<std::wstring> got;
  int recent = -2;
  EXPECT_EQ(4, larkon::ReadRunHistory(key_, Add, &got, &recent));
  EXPECT_EQ(expected, got);
  ASSERT_GE(recent, 0);
  EXPECT_EQ(L"after the long one", got[size_t(recent)]);
}

// ---- running a command -----------------------------------------------------------------

struct ShellCall {
  std::wstring verb, file, parameters;
  bool withVerb, withParameters;
};
struct RunWorld {
  std::vector<ShellCall> calls;
  // What each call answers, in turn (the last one repeats): result, last error.
  std::vector<std::pair<INT_PTR, DWORD>> answers = {{42, 0}};
  std::vector<std::wstring> onPath;
  BOOL vista = TRUE;
  HKEY history = nullptr;
  // The open-file dialog: what it was handed, and what it picks (empty: cancel).
  std::wstring filter, title, picked;
  DWORD flags = 0, fileChars = 0;
  HWND fileOwner = nullptr;
  struct Warning {
    HWND owner;
    std::wstring heading, text, caption;
  };
  std::vector<Warning> warnings;
};
RunWorld* g_run;

const larkon::RUNDIALOG_ENV kFakeRunEnv = {
    [](HWND, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, DWORD* error) -> HINSTANCE {
      g_run->calls.push_back({verb ? verb : L"", file, parameters ? parameters : L"", verb != nullptr,
                              parameters != nullptr});
      const size_t n = g_run->calls.size() - 1;
      const auto& a = g_run->answers[n < g_run->answers.size() ? n : g_run->answers.size() - 1];
      *error = a.second;
      return reinterpret_cast<HINSTANCE>(a.first);
    },
    [](OPENFILENAMEW* request) -> BOOL {
      // The filter up to its double zero, zeros kept.
      const wchar_t* f = request->lpstrFilter;
      size_t n = 0;
      while (f && (f[n] || f[n + 1])) ++n;
      g_run->filter.assign(f ? f : L"", f ? n + 2 : 0);
      g_run->title = request->lpstrTitle ? request->lpstrTitle : L"<null>";
      g_run->flags = request->Flags;
      g_run->fileChars = request->nMaxFile;
      g_run->fileOwner = request->hwndOwner;
      if (g_run->picked.empty()) return FALSE;
      wcscpy(request->lpstrFile, g_run->picked.c_str());
      return TRUE;
    },
    [](HKEY* key) -> LONG {
      if (!g_run->history) return ERROR_FILE_NOT_FOUND;
      return RegOpenKeyExW(g_run->history, nullptr, 0, KEY_READ, key);
    },
    [](const wchar_t* file) -> BOOL {
      for (const std::wstring& p : g_run->onPath)
        if (p == file) return TRUE;
      return FALSE;
    },
    []() -> BOOL { return g_run->vista; },
};

const larkon::SHELLUI_ENV& FakeRunUi() {
  static larkon::SHELLUI_ENV ui = [] {
    larkon::SHELLUI_ENV e = larkon::RealShellUiEnv();
    e.showWarning = [](HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) -> INT_PTR {
      g_run->warnings.push_back({owner, heading, text, caption});
      return IDOK;
    };
    return e;
  }();
  return ui;
}

// The system's text for an error, as the dialog is expected to show it.
std::wstring SystemText(DWORD error) {
  wchar_t text[257] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256, nullptr);
  std::wstring s = text;
  while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' ')) s.pop_back();
  return s;
}

class RunDialog : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_run_test", 1033);
    g_run = &world_;
    larkon::SetRunDialogEnv(&kFakeRunEnv);
    larkon::SetShellUiEnv(&FakeRunUi());
  }
  void TearDown() override {
    if (run_) {
      PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
      run_->Finish();
      run_.reset();
    }
    larkon::SetRunDialogEnv(nullptr);
    larkon::SetShellUiEnv(nullptr);
    g_run = nullptr;
    ProgramFixture::TearDown();
  }
  static INT_PTR Show(void* record) {
    return larkon::g_langModule.ShowDialogParam(IDD_RUN, nullptr, larkon::RunDialogProc, reinterpret_cast<LPARAM>(record));
  }
  void Open() {
    record_ = {};
    run_ = std::make_unique<testutil::ModalRun>(Show, &record_);
    dlg_ = run_->NextWindow();
    ASSERT_NE(nullptr, dlg_);
    combo_ = GetDlgItem(dlg_, IDC_RUN_COMMAND);
  }
  INT_PTR Press(int command) {
    PostMessageW(dlg_, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    const INT_PTR r = run_->Finish();
    run_.reset();
    return r;
  }
  std::wstring Text(int id) const {
    wchar_t text[2048] = L"";
    GetDlgItemTextW(dlg_, id, text, 2048);
    return text;
  }
  std::vector<std::wstring> Items() const {
    std::vector<std::wstring> items;
    const LRESULT n = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t text[1100] = L"";
      if (SendMessageW(combo_, CB_GETLBTEXTLEN, WPARAM(i), 0) < 1100)
        SendMessageW(combo_, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }

  RunWorld world_;
  larkon::RUNDIALOGRECORD record_ = {};
  std::unique_ptr<testutil::ModalRun> run_;
  HWND dlg_ = nullptr, combo_ = nullptr;
};

TEST_F(RunDialog, SplitsACommandOnlyWhereTheShellNeedsIt) {
  world_.onPath = {L"notepad", L"C:\\Program Files\\App\\app.exe"};
  struct Case {
    const wchar_t *text, *file, *parameters;  // file null: no split
  } cases[] = {
      {L"notepad x.txt", L"notepad", L"x.txt"},
      {L"C:\\Program Files\\App\\app.exe /s /t", L"C:\\Program Files\\App\\app.exe", L"/s /t"},
      {L"\"C:\\Any Where\\tool.exe\"  -x \"a b\"", L"C:\\Any Where\\tool.exe", L"-x \"a b\""},
      {L"unknown.exe arg", L"unknown.exe", L"arg"},
      {L"  notepad   x.txt", L"notepad", L"x.txt"},
      {L"notepad", nullptr, nullptr},
      {L"notepad   ", nullptr, nullptr},
      {L"\"unclosed x", nullptr, nullptr},
      {L"\"\" x", nullptr, nullptr},
      {L"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    wchar_t file[1024] = L"#";
    const wchar_t* parameters = nullptr;
    const BOOL split = larkon::SplitRunCommand(c.text, kFakeRunEnv.foundOnPath, file, 1024, &parameters);
    ASSERT_EQ(c.file != nullptr, split != FALSE);
    if (!c.file) continue;
    EXPECT_STREQ(c.file, file);
    EXPECT_STREQ(c.parameters, parameters);
  }
}

TEST_F(RunDialog, TheShellGetsTheWholeTextAndFailuresTheirReason) {
  struct Case {
    const wchar_t* text;
    BOOL elevated;
    std::vector<std::pair<INT_PTR, DWORD>> answers;
    size_t calls;
    bool ran;
    DWORD shownError;  // the error whose system text is the reason
  } cases[] = {
      {L"C:\\Program Files\\App\\app.exe", FALSE, {{42, 0}}, 1, true, 0},
      {L"notepad x.txt", TRUE, {{42, 0}}, 1, true, 0},
      // Not found as one file: tried once more as program and arguments.
      {L"notepad x.txt", FALSE, {{2, ERROR_PATH_NOT_FOUND}, {42, 0}}, 2, true, 0},
      {L"notepad x.txt", FALSE, {{2, ERROR_FILE_NOT_FOUND}, {2, ERROR_FILE_NOT_FOUND}}, 2, false, ERROR_FILE_NOT_FOUND},
      {L"missing.exe", FALSE, {{2, ERROR_FILE_NOT_FOUND}}, 1, false, ERROR_FILE_NOT_FOUND},
      // A text with "%1" in it: shown as it stands.
      {L"bad.exe", FALSE, {{11, ERROR_BAD_EXE_FORMAT}}, 1, false, ERROR_BAD_EXE_FORMAT},
      // The shell left the error at 0: the reason comes from its result.
      {L"denied.exe", FALSE, {{5, 0}}, 1, false, ERROR_ACCESS_DENIED},
      {L"doc.xyz", FALSE, {{SE_ERR_NOASSOC, 0}}, 1, false, ERROR_NO_ASSOCIATION},
      // Any other refusal, say the elevation turned down, gives its own reason.
      {L"cmd.exe", TRUE, {{5, ERROR_CANCELLED}}, 1, false, ERROR_CANCELLED},
  };
  world_.onPath = {L"notepad"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " answers " << c.answers.size());
    world_.calls.clear();
    world_.answers = c.answers;
    wchar_t reason[512] = L"#";
    EXPECT_EQ(c.ran, larkon::RunCommandText(nullptr, c.text, c.elevated, reason, 512) != FALSE);
    ASSERT_EQ(c.calls, world_.calls.size());
    EXPECT_EQ(c.text, world_.calls[0].file);
    EXPECT_FALSE(world_.calls[0].withParameters);
    for (const ShellCall& call : world_.calls) {
      EXPECT_EQ(c.elevated != FALSE, call.withVerb);
      if (c.elevated) {
        EXPECT_EQ(L"runas", call.verb);
      }
    }
    if (c.calls == 2) {
      EXPECT_EQ(L"notepad", world_.calls[1].file);
      EXPECT_EQ(L"x.txt", world_.calls[1].parameters);
    }
    if (c.ran) continue;
    EXPECT_NE(L"", std::wstring(reason));
    EXPECT_EQ(SystemText(c.shownError), reason);
    EXPECT_NE(SystemText(ERROR_SUCCESS), reason);
    if (c.shownError == ERROR_BAD_EXE_FORMAT) {
      EXPECT_NE(std::wstring::npos, std::wstring(reason).find(L"%1"));
    }
  }
  // Without any text from the system: the number.
  wchar_t reason[64];
  larkon::RunFailureText(0x2000FFFF, 0, reason, 64);
  EXPECT_STREQ(L"Error 536936447", reason);
  larkon::RunFailureText(0, 33, reason, 64);
  EXPECT_STREQ(L"Error 33", reason);
}

TEST_F(RunDialog, ShowsTheAccountsAndTheHistoryAndRunsWhatIsShown) {
  // The history from a scratch key.
  const std::wstring path = L"Software\\Quenby Software\\" + testutil::BitnessName(L"larkon_run_dialog_history");
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &world_.history, nullptr));
  const std::wstring a = L"notepad\\1", order = L"a";
  RegSetValueExW(world_.history, L"a", 0, REG_SZ, reinterpret_cast<const BYTE*>(a.c_str()), DWORD((a.size() + 1) * 2));
  RegSetValueExW(world_.history, L"MRUList", 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                 DWORD((order.size() + 1) * 2));

  wchar_t user[300] = L"";
  DWORD chars = 300;
  GetUserNameW(user, &chars);
  struct Case {
    WORD language;
    BOOL vista;
    const wchar_t *current, *other;
  } cases[] = {
      {1033, TRUE, L"Run as current user. (%s)", L"Run as Administrator."},
      {1033, FALSE, L"Run as current user. (%s)", L"Run as different user."},
      {1031, TRUE, L"Als aktueller Benutzer ausführen. (%s)", L"Als Administrator ausführen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.language << (c.vista ? " vista" : " xp"));
    ReloadLanguage(c.language);
    world_.vista = c.vista;
    Open();
    EXPECT_EQ(dlg_, record_.dialog);
    std::wstring expected = c.current;
    expected.replace(expected.find(L"%s"), 2, user);
    EXPECT_EQ(expected, Text(IDC_RUN_CURRENTUSER));
    EXPECT_EQ(c.other, Text(IDC_RUN_OTHERUSER));
    EXPECT_EQ(reinterpret_cast<LRESULT>(quarl::hFontBold), SendDlgItemMessageW(dlg_, IDC_RUN_CURRENTUSER, WM_GETFONT, 0, 0));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dlg_, IDC_RUN_CURRENTUSER));
    EXPECT_EQ(std::vector<std::wstring>{L"notepad"}, Items());
    EXPECT_EQ(L"notepad", Text(IDC_RUN_COMMAND));  // the most recent is offered
    EXPECT_EQ(2, Press(IDCANCEL));
  }
  ReloadLanguage(1033);

  // An empty text runs nothing and the dialog stays.
  world_.calls.clear();
  Open();
  SetDlgItemTextW(dlg_, IDC_RUN_COMMAND, L"");
  SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindow(dlg_));
  EXPECT_TRUE(world_.calls.empty());
  // What is typed is what runs: the box takes 1,023 characters and no more.
  HWND edit = GetWindow(combo_, GW_CHILD);
  ASSERT_NE(nullptr, edit);
  for (int i = 0; i < 1100; ++i) SendMessageW(edit, WM_CHAR, L'a' + i % 26, 0);
  EXPECT_EQ(1023, GetWindowTextLengthW(combo_));
  SetDlgItemTextW(dlg_, IDC_RUN_COMMAND, L"notepad x.txt");
  CheckRadioButton(dlg_, IDC_RUN_CURRENTUSER, IDC_RUN_OTHERUSER, IDC_RUN_OTHERUSER);
  EXPECT_EQ(1, Press(IDOK));
  ASSERT_EQ(1u, world_.calls.size());
  EXPECT_EQ(L"runas", world_.calls[0].verb);
  EXPECT_EQ(L"notepad x.txt", world_.calls[0].file);
  EXPECT_TRUE(world_.warnings.empty());

  // A failure: the warning over the dialog, then the dialog ends.
  world_.calls.clear();
  world_.answers = {{2, ERROR_FILE_NOT_FOUND}};
  Open();
  SetDlgItemTextW(dlg_, IDC_RUN_COMMAND, L"missing.exe");
  const HWND dialog = dlg_;
  EXPECT_EQ(1, Press(IDOK));
  ASSERT_EQ(1u, world_.calls.size());
  EXPECT_FALSE(world_.calls[0].withVerb);
  ASSERT_EQ(1u, world_.warnings.size());
  EXPECT_EQ(dialog, world_.warnings[0].owner);
  EXPECT_EQ(L"Larkspan could not run the specified command.", world_.warnings[0].heading);
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), world_.warnings[0].text);
  EXPECT_EQ(L"Run", world_.warnings[0].caption);

  RegCloseKey(world_.history);
  world_.history = nullptr;
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

// A literal with every zero it holds, less the compiler's terminator.
template <size_t N>
std::wstring Counted(const wchar_t (&text)[N]) {
  return std::wstring(text, N - 1);
}

DWORD WINAPI TakeTexts(LPVOID stop) {
  while (!static_cast<std::atomic<bool>*>(stop)->load())
    for (UINT id : {IDS_RUN_CAPTION, IDS_RUN_FAILED, IDS_RUN_ADMIN, IDS_OPTIONS_ROOT})
      larkon::g_langModule.GetLangString(id);
  return 0;
}

TEST_F(RunDialog, BrowseHandsOverTheFilterWholeAndTakesThePick) {
  // Another thread takes texts from the shared ring all the while.
  std::atomic<bool> stop{false};
  HANDLE taker = CreateThread(nullptr, 0, TakeTexts, &stop, 0, nullptr);
  for (WORD language : {WORD(1031), WORD(1033)}) {
    SCOPED_TRACE(language);
    ReloadLanguage(language);
    world_.picked = L"C:\\Program Files\\Some Tool\\tool.exe";
    Open();
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDC_RUN_BROWSE, BN_CLICKED), 0);
    if (language == 1033) {
      EXPECT_EQ(Counted(L"Applications (*.exe; *.com)\0*.exe; *.com\0\0"), world_.filter);
      EXPECT_EQ(L"Browse", world_.title);
    } else {
      EXPECT_EQ(Counted(L"Programme (*.exe; *.com)\0*.exe; *.com\0\0"), world_.filter);
      EXPECT_EQ(L"Durchsuchen", world_.title);
    }
    EXPECT_EQ(DWORD(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST), world_.flags);
    EXPECT_EQ(1024u, world_.fileChars);
    EXPECT_EQ(dlg_, world_.fileOwner);
    EXPECT_EQ(world_.picked, Text(IDC_RUN_COMMAND));
    // Cancelled: the box keeps its text.
    world_.picked.clear();
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDC_RUN_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(L"C:\\Program Files\\Some Tool\\tool.exe", Text(IDC_RUN_COMMAND));
    Press(IDCANCEL);
  }
  stop = true;
  WaitForSingleObject(taker, INFINITE);
  CloseHandle(taker);
}

// ---- the about box -----------------------------------------------------------------------

POINT g_cursor;
BOOL WINAPI FakeCursor(LPPOINT at) {
  *at = g_cursor;
  return TRUE;
}

TEST_F(RunDialog, AboutShowsTheVersionOpensTheSiteAndLeavesNothingBehind) {
  const SKRN_PFN_GetCursorPos previous = SKRN_SetCursorPosSource(FakeCursor);
  run_ = std::make_unique<testutil::ModalRun>(
      [](void*) -> INT_PTR { return larkon::g_langModule.ShowDialogParam(IDD_ABOUT, nullptr, larkon::AboutDialogProc, 0); },
      nullptr);
  dlg_ = run_->NextWindow();
  ASSERT_NE(nullptr, dlg_);
  EXPECT_EQ(quarl::GetFullVersionStr(), Text(IDC_ABOUT_VERSION));
  EXPECT_EQ(reinterpret_cast<LRESULT>(quarl::hFontBold), SendDlgItemMessageW(dlg_, IDC_ABOUT_NAME, WM_GETFONT, 0, 0));
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg_, IDC_ABOUT_ICON, STM_GETICON, 0, 0));
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
  EXPECT_EQ(48, bm.bmWidth);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  // The cursor over the link, a click: the site through the shell.
  RECT link;
  GetWindowRect(GetDlgItem(dlg_, IDC_ABOUT_LINK), &link);
  g_cursor = {link.left + 2, link.top + 2};
  SendMessageW(dlg_, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_HAND)), GetClassLongPtrW(dlg_, GCLP_HCURSOR));
  SendMessageW(dlg_, WM_LBUTTONUP, 0, 0);
  ASSERT_EQ(1u, world_.calls.size());
  EXPECT_EQ(larkon::kMakerSite, world_.calls[0].file);
  EXPECT_FALSE(world_.calls[0].withVerb);
  // Closed with the cursor still on the link: the icon is gone and the next
  // dialog has the arrow.
  EXPECT_EQ(IDCANCEL, Press(IDCANCEL));
  EXPECT_FALSE(GetIconInfo(icon, &info));
  HWND next = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)), GetClassLongPtrW(next, GCLP_HCURSOR));
  DestroyWindow(next);
  SKRN_SetCursorPosSource(previous);
}

}  // namespace
