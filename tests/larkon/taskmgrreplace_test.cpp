// Taking Task Manager's place, the launcher's logon entry, the companions and
// the options page that controls them, over a machine key and a user key
// redirected into a scratch key of the test's own (the key opener's seam): no
// test writes the machine's or the user's real keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dovrak/dovrak_seams.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/optionsdialog.h"
#include "larkon/shell/processlistview.h"
#include "larkon/shell/statusbar.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/replacepage.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/taskmgrreplace.h"
#include "quarl/appinfo.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

struct Started {
  std::wstring application, commandLine;
};
struct Warning {
  std::wstring heading, text, caption;
  HWND owner;
};

// What the seams answer and what they saw.
struct World {
  std::wstring modulePath;
  // kReadOnly: opening for writing is denied; kWriteFails: the key opens, but
  // each write and deletion through it fails.
  enum Access { kFull, kReadOnly, kWriteFails, kDenied } access = kFull;
  BOOL windows2000 = FALSE;
  BOOL startResult = TRUE;
  bool realStart = false;
  std::wstring realStartFolder;
  std::vector<Started> started;
  std::vector<Warning> warnings;
  // Each warning presses OK on its owner meanwhile, as an impatient user would.
  bool okDuringWarning = false;
  std::vector<HANDLE> processes;  // of real starts
  HKEY machine = nullptr, user = nullptr;
  ~World() {
    for (HANDLE h : processes) CloseHandle(h);
  }
};
World* g_world;

const larkon::REPLACEMENT_ENV kFakeEnv = {
    [](wchar_t* path, DWORD capacity) -> DWORD {
      const std::wstring& p = g_world->modulePath;
      // The system's answer to a path that does not fit: cut, the capacity.
      if (p.size() >= capacity) {
        wcsncpy(path, p.c_str(), capacity - 1);
        path[capacity - 1] = 0;
        return capacity;
      }
      wcscpy(path, p.c_str());
      return DWORD(p.size());
    },
    [](HKEY root, const wchar_t* subKey, REGSAM access, HKEY* key) -> LONG {
      if (g_world->access == World::kDenied) return ERROR_ACCESS_DENIED;
      if (g_world->access == World::kReadOnly && (access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
      if (g_world->access == World::kWriteFails) access = KEY_READ;
      // The machine's and the user's keys, redirected into the test's scratch key.
      if (root == HKEY_LOCAL_MACHINE) root = g_world->machine;
      else if (root == HKEY_CURRENT_USER) root = g_world->user;
      else return ERROR_INVALID_HANDLE;
      return RegCreateKeyExW(root, subKey, 0, nullptr, 0, access, nullptr, key, nullptr);
    },
    []() -> BOOL { return g_world->windows2000; },
    [](const wchar_t* application, wchar_t* commandLine, PROCESS_INFORMATION* pi) -> BOOL {
      g_world->started.push_back({application ? application : L"", commandLine});
      if (g_world->realStart) {
        // Only the fakes of the test's folder: never a program of the build
        // that the system's search order would find.
        const std::wstring& dir = g_world->realStartFolder;
        if (!application || std::wstring(application).compare(0, dir.size(), dir) != 0) return FALSE;
        if (!larkon::RealReplacementEnv().createProcess(application, commandLine, pi)) return FALSE;
        HANDLE kept = nullptr;  // the caller closes its own
        DuplicateHandle(GetCurrentProcess(), pi->hProcess, GetCurrentProcess(), &kept, SYNCHRONIZE, FALSE, 0);
        g_world->processes.push_back(kept);
        return TRUE;
      }
      if (!g_world->startResult) return FALSE;
      // Handles the caller closes: of this process and thread.
      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &pi->hProcess, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &pi->hThread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      return TRUE;
    },
};

const larkon::SHELLUI_ENV& FakeUi() {
  static larkon::SHELLUI_ENV ui = [] {
    larkon::SHELLUI_ENV e = larkon::RealShellUiEnv();
    e.showWarning = [](HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) -> INT_PTR {
      g_world->warnings.push_back({heading, text, caption, owner});
      if (g_world->okDuringWarning && owner) SendMessageW(owner, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return IDOK;
    };
    return e;
  }();
  return ui;
}

// The program's resources and option key, the machine and user keys redirected
// into scratch keys, and the seams above.
class Replacement : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_replace_test", 1033);
    g_world = &world_;
    scratch_ = L"Software\\Quenby Software\\" + testutil::BitnessName(L"larkon_replace_scratch");
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\machine").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &machine_, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\user").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &user_, nullptr));
    world_.machine = machine_;
    world_.user = user_;
    larkon::SetReplacementEnv(&kFakeEnv);
    larkon::SetShellUiEnv(&FakeUi());
  }
  void TearDown() override {
    larkon::SetReplacementEnv(nullptr);
    larkon::SetShellUiEnv(nullptr);
    if (machine_) RegCloseKey(machine_);
    if (user_) RegCloseKey(user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    g_world = nullptr;
    ProgramFixture::TearDown();
  }

  // A value under a redirected key; "<missing>" when absent, "<type N>" when not text.
  static std::wstring Value(HKEY scratch, const wchar_t* subKey, const wchar_t* name) {
    std::vector<wchar_t> buf(2048, 0);
    DWORD type = 0, size = DWORD((buf.size() - 1) * sizeof(wchar_t));
    if (RegGetValueW(scratch, subKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, buf.data(), &size) != ERROR_SUCCESS)
      return L"<missing>";
    if (type != REG_SZ) return L"<type " + std::to_wstring(type) + L">";
    return buf.data();
  }
  std::wstring Debugger() const { return Value(machine_, larkon::kReplacementKey, L"Debugger"); }
  std::wstring RunValue() const { return Value(user_, larkon::kRunKey, larkon::kLauncherValue); }
  static void Put(HKEY scratch, const wchar_t* subKey, const wchar_t* name, const std::wstring& text,
                  DWORD type = REG_SZ) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(scratch, subKey, name, type, text.c_str(),
                                             DWORD((text.size() + 1) * sizeof(wchar_t))));
  }
  void PutDebugger(const std::wstring& text, DWORD type = REG_SZ) {
    Put(machine_, larkon::kReplacementKey, L"Debugger", text, type);
  }
  bool ReplacementKeyExists() const {
    HKEY k;
    if (RegOpenKeyExW(machine_, larkon::kReplacementKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  World world_;
  std::wstring scratch_;
  HKEY machine_ = nullptr, user_ = nullptr;
};

// A path of exactly `length` characters: a folder of that much and the file.
std::wstring PathOfLength(size_t length, bool withSpace) {
  std::wstring p = withSpace ? L"C:\\Program Files\\" : L"C:\\Tools\\";
  const std::wstring file = L"\\larkon.exe";
  while (p.size() + file.size() < length) p += L'd';
  return p + file;
}

TEST_F(Replacement, EnableStoresTheQuotedPathAndRecognisesIt) {
  struct Case {
    std::wstring path, stored;
  } cases[] = {
      {L"C:\\Tools\\Larkon.exe", L"C:\\Tools\\Larkon.exe"},
      {L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe", L"\"C:\\Program Files\\Quenby Larkspan\\larkon64.exe\""},
      // Longer than the shell's path helpers take, and than a 256-character read.
      {PathOfLength(300, true), L"\"" + PathOfLength(300, true) + L"\""},
      {PathOfLength(512, true), L"\"" + PathOfLength(512, true) + L"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.size() << " characters");
    world_.modulePath = c.path;
    RegDeleteTreeW(machine_, larkon::kReplacementKey);
    EXPECT_FALSE(larkon::IsTaskManagerReplaced());
    ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
    EXPECT_EQ(c.stored, Debugger());
    EXPECT_TRUE(larkon::IsTaskManagerReplaced());
    // The same path in other case is this program; so is an expandable text.
    std::wstring upper = c.stored;
    CharUpperBuffW(upper.data(), DWORD(upper.size()));
    PutDebugger(upper);
    EXPECT_TRUE(larkon::IsTaskManagerReplaced());
    PutDebugger(c.stored, REG_EXPAND_SZ);
    EXPECT_TRUE(larkon::IsTaskManagerReplaced());
  }
}

TEST_F(Replacement, AnotherProgramsValueIsNotOursAndIsReplaced) {
  world_.modulePath = L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe";
  const std::wstring ours = L"\"" + world_.modulePath + L"\"";
  const std::wstring others[] = {
      L"\"C:\\Other\\taskview.exe\"",
      world_.modulePath,                     // unquoted: not what this program writes
      ours + L" /x",                         // longer
      L"\"" + PathOfLength(520, true) + L"\"",  // longer than anything this program writes
      std::wstring(2000, L'x'),
  };
  for (const std::wstring& other : others) {
    PutDebugger(other);
    EXPECT_FALSE(larkon::IsTaskManagerReplaced()) << other.size();
    ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
    EXPECT_EQ(ours, Debugger());
  }
  // The path as bytes of another type is not a program name.
  PutDebugger(ours, REG_BINARY);
  EXPECT_FALSE(larkon::IsTaskManagerReplaced());
}

TEST_F(Replacement, DisableDeletesOnlyTheValueAndSaysWhetherItDid) {
  world_.modulePath = L"C:\\Tools\\Larkon.exe";
  ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  Put(machine_, larkon::kReplacementKey, L"GlobalFlag", L"keep");
  EXPECT_TRUE(larkon::SetTaskManagerReplacement(FALSE));
  EXPECT_EQ(L"<missing>", Debugger());
  EXPECT_EQ(L"keep", Value(machine_, larkon::kReplacementKey, L"GlobalFlag"));
  EXPECT_TRUE(ReplacementKeyExists());
  EXPECT_TRUE(larkon::SetTaskManagerReplacement(FALSE));  // nothing left to delete

  // A key that can be read but not written: the value stays, and that is said.
  ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  world_.access = World::kReadOnly;
  EXPECT_TRUE(larkon::CanReadReplacementKey());
  EXPECT_FALSE(larkon::CanWriteReplacementKey());
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(FALSE));
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(TRUE));
  // One that opens but refuses the deletion and the write.
  world_.access = World::kWriteFails;
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(FALSE));
  PutDebugger(L"other");
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(TRUE));
  EXPECT_EQ(L"other", Debugger());
  PutDebugger(L"C:\\Tools\\Larkon.exe");
  EXPECT_EQ(L"C:\\Tools\\Larkon.exe", Debugger());
  // No access at all.
  world_.access = World::kDenied;
  EXPECT_FALSE(larkon::CanReadReplacementKey());
  EXPECT_FALSE(larkon::IsTaskManagerReplaced());
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(FALSE));
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(TRUE));
}

TEST_F(Replacement, APathThatDoesNotFitWritesNothing) {
  for (size_t length : {513u, 600u, 2000u}) {
    world_.modulePath = PathOfLength(length, false);
    PutDebugger(L"\"C:\\Other\\taskview.exe\"");
    EXPECT_FALSE(larkon::SetTaskManagerReplacement(TRUE)) << length;
    EXPECT_EQ(L"\"C:\\Other\\taskview.exe\"", Debugger()) << length;
    // Nor does the cut path read as this program's.
    PutDebugger(PathOfLength(length, false).substr(0, 512));
    EXPECT_FALSE(larkon::IsTaskManagerReplaced()) << length;
  }
  world_.modulePath = L"";  // unknown
  EXPECT_FALSE(larkon::SetTaskManagerReplacement(TRUE));
}

TEST_F(Replacement, Windows2000TakesAQuotedPathOf46CharactersAtMost) {
  world_.windows2000 = TRUE;
  PutDebugger(L"before");
  // 44 characters with a space: 46 quoted.
  world_.modulePath = PathOfLength(44, true);
  ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  EXPECT_EQ(L"\"" + world_.modulePath + L"\"", Debugger());
  EXPECT_TRUE(world_.warnings.empty());
  // 47 quoted: refused with the message, the value as it was, and no failure.
  PutDebugger(L"before");
  world_.modulePath = PathOfLength(45, true);
  EXPECT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  EXPECT_EQ(L"before", Debugger());
  ASSERT_EQ(1u, world_.warnings.size());
  EXPECT_EQ(L"Windows Task Manager cannot be replaced.", world_.warnings[0].heading);
  EXPECT_EQ(L"Windows 2000 requires that the path for Larkspan be less than 48 characters in length. Move Larkspan to a "
            L"shallower directory to replace Windows Task Manager.",
            world_.warnings[0].text);
  EXPECT_EQ(std::wstring(quarl::GetAppName()), world_.warnings[0].caption);
}

TEST_F(Replacement, LauncherIsStartedAndRegisteredByItsQuotedPath) {
  world_.modulePath = L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe";
  const std::wstring launcher = L"C:\\Program Files\\Quenby Larkspan\\larkstart.exe";
  ASSERT_TRUE(larkon::RegisterLauncher(TRUE));
  ASSERT_EQ(1u, world_.started.size());
  EXPECT_EQ(launcher, world_.started[0].application);
  EXPECT_EQ(L"\"" + launcher + L"\" spawn", world_.started[0].commandLine);
  EXPECT_EQ(L"\"" + launcher + L"\" spawn", RunValue());
  Put(user_, larkon::kRunKey, L"Other", L"keep");
  EXPECT_TRUE(larkon::RegisterLauncher(FALSE));
  EXPECT_EQ(L"<missing>", RunValue());
  EXPECT_EQ(L"keep", Value(user_, larkon::kRunKey, L"Other"));
  EXPECT_EQ(1u, world_.started.size());  // disabling starts nothing
  EXPECT_TRUE(larkon::RegisterLauncher(FALSE));  // already gone
}

TEST_F(Replacement, LauncherThatCannotStartOrDoesNotFitLeavesTheRunValue) {
  Put(user_, larkon::kRunKey, larkon::kLauncherValue, L"old");
  world_.modulePath = L"C:\\Tools\\Larkon.exe";
  world_.startResult = FALSE;
  EXPECT_FALSE(larkon::RegisterLauncher(TRUE));
  EXPECT_EQ(L"old", RunValue());
  // The program's path fits, the launcher's beside it does not: nothing cut is started.
  world_.startResult = TRUE;
  world_.started.clear();
  world_.modulePath = PathOfLength(510, false);
  EXPECT_FALSE(larkon::RegisterLauncher(TRUE));
  EXPECT_TRUE(world_.started.empty());
  EXPECT_EQ(L"old", RunValue());
  // A Run key that cannot be written.
  world_.modulePath = L"C:\\Tools\\Larkon.exe";
  for (World::Access access : {World::kReadOnly, World::kWriteFails}) {
    world_.access = access;
    EXPECT_FALSE(larkon::RegisterLauncher(FALSE)) << access;
    EXPECT_FALSE(larkon::RegisterLauncher(TRUE)) << access;
    EXPECT_EQ(L"old", RunValue()) << access;
  }
}

TEST_F(Replacement, CompanionsStartFromTheProgramsFolder) {
  EXPECT_FALSE(larkon::IsCommandUnavailable(IDM_LOADSENTRY));
  EXPECT_FALSE(larkon::IsCommandUnavailable(IDM_HEAPSENTRY));
  world_.modulePath = L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe";
  larkon::StartCompanion(larkon::kLoadGaugeFile);
  larkon::StartCompanion(larkon::kHeapGaugeFile);
  ASSERT_EQ(2u, world_.started.size());
  EXPECT_EQ(L"C:\\Program Files\\Quenby Larkspan\\loadgauge.exe", world_.started[0].application);
  EXPECT_EQ(L"\"C:\\Program Files\\Quenby Larkspan\\loadgauge.exe\"", world_.started[0].commandLine);
  EXPECT_EQ(L"C:\\Program Files\\Quenby Larkspan\\heapgauge.exe", world_.started[1].application);
  world_.startResult = FALSE;
  larkon::StartCompanion(larkon::kHeapGaugeFile);  // silent
}

// A folder with a space holding a fake companion and a fake launcher, and a
// current directory holding another companion of the same name.
class ReplacementSpawn : public Replacement {
 protected:
  void SetUp() override {
    Replacement::SetUp();
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + testutil::BitnessName(L"lk replace ") + L"\\";
    other_ = std::wstring(tmp) + testutil::BitnessName(L"lk-replace-cwd-") + L"\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    CreateDirectoryW(other_.c_str(), nullptr);
    const std::wstring fake = testutil::BuildFilePath(L"faketwin.exe");
    for (const wchar_t* name : {larkon::kHeapGaugeFile, larkon::kLauncherFile})
      ASSERT_TRUE(CopyFileW(fake.c_str(), (dir_ + name).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(fake.c_str(), (other_ + larkon::kHeapGaugeFile).c_str(), FALSE));
    GetCurrentDirectoryW(MAX_PATH, cwd_);
    SetCurrentDirectoryW(other_.c_str());
    log_ = dir_ + L"started.log";
    SetEnvironmentVariableW(L"LK_TWIN_LOG", log_.c_str());
    world_.modulePath = dir_ + testutil::BuildFileName(L"Larkon.exe");
    world_.realStart = true;
    world_.realStartFolder = dir_;
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LK_TWIN_LOG", nullptr);
    SetCurrentDirectoryW(cwd_);
    for (const std::wstring& d : {dir_, other_}) {
      for (const wchar_t* name : {larkon::kHeapGaugeFile, larkon::kLauncherFile, L"started.log"})
        DeleteFileW((d + name).c_str());
      RemoveDirectoryW(d.c_str());
    }
    Replacement::TearDown();
  }
  // Waits for the fake last started (by the handle the seam kept) and reads its log.
  std::wstring StartedLine() {
    if (world_.processes.empty() || WaitForSingleObject(world_.processes.back(), 60000) != WAIT_OBJECT_0)
      return L"<not ended>";
    HANDLE f = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return L"<missing>";
    wchar_t buf[1024] = {};
    DWORD read = 0;
    ReadFile(f, buf, sizeof buf - sizeof(wchar_t), &read, nullptr);
    CloseHandle(f);
    DeleteFileW(log_.c_str());
    return buf;
  }
  std::wstring dir_, other_, log_;
  wchar_t cwd_[MAX_PATH] = {};
};

TEST_F(ReplacementSpawn, CompanionAndLauncherRunFromTheProgramsFolder) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  larkon::StartCompanion(larkon::kHeapGaugeFile);
  ASSERT_EQ(1u, world_.started.size());
  EXPECT_EQ(dir_ + larkon::kHeapGaugeFile, world_.started[0].application);
  EXPECT_EQ(L"\"" + dir_ + larkon::kHeapGaugeFile + L"\"", StartedLine());

  ASSERT_TRUE(larkon::RegisterLauncher(TRUE));
  EXPECT_EQ(L"\"" + dir_ + larkon::kLauncherFile + L"\" spawn", StartedLine());
  EXPECT_EQ(L"\"" + dir_ + larkon::kLauncherFile + L"\" spawn", RunValue());
  EXPECT_TRUE(larkon::RegisterLauncher(FALSE));
  EXPECT_EQ(L"<missing>", RunValue());
}

// Page 215 as a child of a plain window of the test's own, until the options
// dialog hosts it.
class ReplacePage : public Replacement {
 protected:
  void SetUp() override {
    Replacement::SetUp();
    world_.modulePath = L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe";
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    Replacement::TearDown();
  }
  // The host stays hidden (showing it costs seconds under the test display)
  // unless the page is shown for a look.
  HWND Open(bool visible = false) {
    if (host_) DestroyWindow(host_);
    host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 520, 420, nullptr,
                            nullptr, nullptr, nullptr);
    HWND page = larkon::CreateReplacePage(host_);
    if (page) ShowWindow(page, SW_SHOW);
    return page;
  }
  static std::wstring Text(HWND page, int id) {
    wchar_t buf[512] = L"";
    GetDlgItemTextW(page, id, buf, 512);
    return buf;
  }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static void Apply(HWND page) { SendMessageW(page, WM_COMMAND, IDOK, 0); }
  HWND host_ = nullptr;
};

TEST_F(ReplacePage, ShowsTheStateInBothLanguages) {
  struct Case {
    WORD language;
    const wchar_t *heading, *replace, *launch;
  } cases[] = {
      {1033, L"Replace Task Manager", L"Replace Task Manager", L"Launch Larkspan when Ctrl + Alt + F11 is pressed"},
      {1031, L"Task-Manager ersetzen", L"Task-Manager ersetzen", L"Larkspan mit Strg + Alt + F11 starten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ReloadLanguage(c.language);
    HWND page = Open();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(c.heading, Text(page, IDC_REPLACE_HEADING));
    EXPECT_EQ(reinterpret_cast<LRESULT>(quarl::hFontBold), SendDlgItemMessageW(page, IDC_REPLACE_HEADING, WM_GETFONT, 0, 0));
    EXPECT_EQ(c.replace, Text(page, IDC_REPLACE_TASKMGR));
    EXPECT_EQ(c.launch, Text(page, IDC_LAUNCH_ON_CAF));
    EXPECT_FALSE(Checked(page, IDC_REPLACE_TASKMGR));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_REPLACE_TASKMGR)));
    EXPECT_FALSE(Checked(page, IDC_LAUNCH_ON_CAF));
  }
  // Replaced, the option stored as any nonzero number.
  ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  regOptions.SetOptionDWORD(L"LaunchOnCAF", 5);
  HWND page = Open();
  EXPECT_TRUE(Checked(page, IDC_REPLACE_TASKMGR));
  EXPECT_TRUE(Checked(page, IDC_LAUNCH_ON_CAF));
  // Without the right to write the key the box is disabled (and, needing that
  // right, the state reads as not replaced).
  world_.access = World::kReadOnly;
  page = Open();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_REPLACE_TASKMGR)));
  EXPECT_FALSE(Checked(page, IDC_REPLACE_TASKMGR));
}

TEST_F(ReplacePage, ApplyWritesWhatDiffers) {
  HWND page = Open();
  CheckDlgButton(page, IDC_REPLACE_TASKMGR, BST_CHECKED);
  Apply(page);
  EXPECT_EQ(L"\"" + world_.modulePath + L"\"", Debugger());
  EXPECT_TRUE(world_.started.empty());  // the hot-key box did not change
  CheckDlgButton(page, IDC_REPLACE_TASKMGR, BST_UNCHECKED);
  Apply(page);
  EXPECT_EQ(L"<missing>", Debugger());
  EXPECT_TRUE(ReplacementKeyExists());

  CheckDlgButton(page, IDC_LAUNCH_ON_CAF, BST_CHECKED);
  Apply(page);
  EXPECT_EQ(1u, regOptions.GetOptionDWORD(L"LaunchOnCAF", 0xBAD));
  ASSERT_EQ(1u, world_.started.size());
  EXPECT_EQ(L"\"C:\\Program Files\\Quenby Larkspan\\larkstart.exe\" spawn", RunValue());
  Apply(page);  // nothing differs: nothing is started again
  EXPECT_EQ(1u, world_.started.size());
  CheckDlgButton(page, IDC_LAUNCH_ON_CAF, BST_UNCHECKED);
  Apply(page);
  EXPECT_EQ(0u, regOptions.GetOptionDWORD(L"LaunchOnCAF", 0xBAD));
  EXPECT_EQ(L"<missing>", RunValue());
  EXPECT_EQ(1u, world_.started.size());
  // A stored 5 is on: a ticked box does not differ from it.
  regOptions.SetOptionDWORD(L"LaunchOnCAF", 5);
  CheckDlgButton(page, IDC_LAUNCH_ON_CAF, BST_CHECKED);
  Apply(page);
  EXPECT_EQ(5u, regOptions.GetOptionDWORD(L"LaunchOnCAF", 0xBAD));
  EXPECT_EQ(1u, world_.started.size());
  EXPECT_TRUE(world_.warnings.empty());
}

TEST_F(ReplacePage, ApplyWithoutTheRightToWriteSaysSo) {
  HWND page = Open();
  world_.access = World::kReadOnly;
  CheckDlgButton(page, IDC_REPLACE_TASKMGR, BST_CHECKED);
  Apply(page);
  EXPECT_EQ(L"<missing>", Debugger());
  ASSERT_EQ(1u, world_.warnings.size());
  EXPECT_EQ(L"Windows Task Manager cannot be replaced.", world_.warnings[0].heading);
  EXPECT_EQ(L"This setting requires administrative rights. Restart Larkspan as an administrator to change this setting.",
            world_.warnings[0].text);
  EXPECT_EQ(std::wstring(quarl::GetAppName()), world_.warnings[0].caption);
  // A key that cannot even be read is not tried, and nothing is said.
  world_.access = World::kDenied;
  Apply(page);
  EXPECT_EQ(1u, world_.warnings.size());
  // In German.
  ReloadLanguage(1031);
  world_.access = World::kReadOnly;
  Apply(page);
  ASSERT_EQ(2u, world_.warnings.size());
  EXPECT_EQ(L"Der Windows Task-Manager kann nicht ersetzt werden.", world_.warnings[1].heading);
}

TEST_F(ReplacePage, EndCommandEndsThePage) {
  HWND page = Open();
  ASSERT_TRUE(IsWindow(page));
  SendMessageW(page, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(IsWindow(page));
}

// Not a check: shows the page for a screenshot (LK_SHOW_PAGE_MS milliseconds,
// LK_SHOW_PAGE_LANG 1031 or 1033, LK_SHOW_PAGE_DENIED to show it disabled).
TEST_F(ReplacePage, DISABLED_ShowForScreenshot) {
  wchar_t buf[32] = L"";
  ReloadLanguage(GetEnvironmentVariableW(L"LK_SHOW_PAGE_LANG", buf, 32) ? WORD(_wtoi(buf)) : 1033);
  if (GetEnvironmentVariableW(L"LK_SHOW_PAGE_DENIED", buf, 32)) world_.access = World::kReadOnly;
  else ASSERT_TRUE(larkon::SetTaskManagerReplacement(TRUE));
  HWND page = Open(true);
  ASSERT_NE(nullptr, page);
  const DWORD ms = GetEnvironmentVariableW(L"LK_SHOW_PAGE_MS", buf, 32) ? DWORD(_wtoi(buf)) : 3000;
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

}  // namespace

// The options dialog, modal on a thread of its own, over the same scratch keys;
// the notification area and the page applies are recorded.
std::vector<DWORD> g_notified;
BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAW) {
  g_notified.push_back(message);
  return TRUE;
}
std::vector<int> g_applied;  // the page templates in the order they applied
LRESULT CALLBACK RecordApply(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(page, L"lk.previous"));
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) g_applied.push_back(int(reinterpret_cast<INT_PTR>(GetPropW(page, L"lk.page"))));
  return CallWindowProcW(previous, page, msg, wp, lp);
}

class OptionsDialog : public Replacement {
 protected:
  void SetUp() override {
    Replacement::SetUp();
    world_.modulePath = L"C:\\Program Files\\Quenby Larkspan\\larkon64.exe";
    g_notified.clear();
    g_applied.clear();
    previousNotify_ = SKRN_SetNotifyIconHook(RecordNotify);
  }
  void TearDown() override {
    if (run_) Close(IDCANCEL);
    SKRN_SetNotifyIconHook(previousNotify_);
    larkon::g_tray.icon = SKRN_SYSTRAYICON();
    if (host_) DestroyWindow(host_);
    larkon::g_mainWindow.listView.listView = nullptr;
    Replacement::TearDown();
  }
  static INT_PTR Show(void*) {
    larkon::ShowOptionsDialog(nullptr);
    return 1;
  }
  // Opens the dialog; its pages are found by a control of their own and record
  // their applies.
  void Open() {
    run_ = std::make_unique<testutil::ModalRun>(Show, nullptr);
    dlg_ = run_->NextWindow();
    ASSERT_NE(nullptr, dlg_);
    tree_ = GetDlgItem(dlg_, IDC_OPTIONS_TREE);
    replace_ = PageWith(IDC_LAUNCH_ON_CAF);
    tray_ = PageWith(IDC_OPTIONS_SHOWTRAY);
    list_ = PageWith(IDC_OPTIONS_BLANKZERO);
    ASSERT_TRUE(replace_ && tray_ && list_);
    for (auto [page, id] : {std::pair{replace_, IDD_PAGE_REPLACE}, {tray_, IDD_OPTIONS_TRAY}, {list_, IDD_OPTIONS_LIST}}) {
      SetPropW(page, L"lk.page", reinterpret_cast<HANDLE>(INT_PTR(id)));
      SetPropW(page, L"lk.previous", reinterpret_cast<HANDLE>(GetWindowLongPtrW(page, GWLP_WNDPROC)));
      SetWindowLongPtrW(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordApply));
    }
  }
  HWND PageWith(int control) const {
    for (HWND child = GetWindow(dlg_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (GetDlgItem(child, control)) return child;
    return nullptr;
  }
  INT_PTR Close(int command) {
    PostMessageW(dlg_, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    const INT_PTR r = run_->Finish();
    run_.reset();
    return r;
  }
  std::vector<std::wstring> TreeTexts() const {
    std::vector<std::wstring> texts;
    for (HTREEITEM item = TreeView_GetRoot(tree_); item;) {
      wchar_t text[128] = L"";
      TVITEMW tv = {};
      tv.mask = TVIF_TEXT;
      tv.hItem = item;
      tv.pszText = text;
      tv.cchTextMax = 128;
      TreeView_GetItem(tree_, &tv);
      texts.push_back(text);
      HTREEITEM child = TreeView_GetChild(tree_, item);
      item = child ? child : TreeView_GetNextSibling(tree_, item);
    }
    return texts;
  }
  HTREEITEM Item(int n) const {  // 0 the root, 1.. its children
    HTREEITEM item = TreeView_GetRoot(tree_);
    if (n > 0) item = TreeView_GetChild(tree_, item);
    for (int i = 1; i < n && item; ++i) item = TreeView_GetNextSibling(tree_, item);
    return item;
  }
  std::vector<bool> Shown() const { return {!!IsWindowVisible(replace_), !!IsWindowVisible(tray_), !!IsWindowVisible(list_)}; }
  // A click as the button reports it (pages other than the shown one are hidden).
  static void Click(HWND page, int id) {
    HWND button = GetDlgItem(page, id);
    if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX)
      SendMessageW(button, BM_SETCHECK, SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }
  static void Set(HWND page, int id, bool on) {
    SendMessageW(GetDlgItem(page, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }

  std::unique_ptr<testutil::ModalRun> run_;
  HWND dlg_ = nullptr, tree_ = nullptr, replace_ = nullptr, tray_ = nullptr, list_ = nullptr, host_ = nullptr;
  SKRN_PFN_NotifyIcon previousNotify_ = nullptr;
};

TEST_F(OptionsDialog, TreeOfPagesInBothLanguages) {
  struct Case {
    WORD language;
    std::vector<std::wstring> tree;
    const wchar_t *trayHeading, *listHeading;
  } cases[] = {
      {1033, {L"Larkspan Options", L"Replace Task Manager", L"Tray Icon", L"Process List"}, L"Larkspan Tray Icon",
       L"Process List Options"},
      {1031, {L"Larkspan-Optionen", L"Task-Manager ersetzen", L"Infobereichssymbol", L"Prozessliste"},
       L"Larkspan-Infobereichssymbol", L"Optionen der Prozessliste"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ReloadLanguage(c.language);
    Open();
    EXPECT_EQ(c.tree, TreeTexts());
    EXPECT_TRUE(TreeView_GetItemState(tree_, Item(0), TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ((std::vector<bool>{true, false, false}), Shown());
    wchar_t text[128] = L"";
    GetDlgItemTextW(tray_, IDC_OPTIONS_HEADING, text, 128);
    EXPECT_STREQ(c.trayHeading, text);
    GetDlgItemTextW(list_, IDC_OPTIONS_HEADING, text, 128);
    EXPECT_STREQ(c.listHeading, text);
    EXPECT_EQ(reinterpret_cast<LRESULT>(quarl::hFontBold), SendDlgItemMessageW(tray_, IDC_OPTIONS_GRAPHGROUP, WM_GETFONT, 0, 0));
    // A page's item shows that page alone; the root, which has none, changes nothing.
    TreeView_SelectItem(tree_, Item(3));
    EXPECT_EQ((std::vector<bool>{false, false, true}), Shown());
    TreeView_SelectItem(tree_, Item(0));
    EXPECT_EQ((std::vector<bool>{false, false, true}), Shown());
    TreeView_SelectItem(tree_, Item(2));
    EXPECT_EQ((std::vector<bool>{false, true, false}), Shown());
    EXPECT_EQ(1, Close(IDCANCEL));
  }
}

TEST_F(OptionsDialog, OkAppliesEveryPageInTreeOrderAndCancelWritesNothing) {
  // The icon is up before the dialog opens.
  larkon::g_tray.icon.Init(nullptr, nullptr, L"Larkspan", larkon::kTrayIconId, larkon::WM_TRAYNOTIFY);
  larkon::g_tray.icon.Show();
  g_notified.clear();
  for (int command : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(command);
    Open();
    EXPECT_TRUE(Checked(tray_, IDC_OPTIONS_SHOWTRAY));
    EXPECT_FALSE(Checked(tray_, IDC_OPTIONS_HIDEMIN));
    EXPECT_TRUE(Checked(tray_, IDC_OPTIONS_TRAYPERF));
    EXPECT_TRUE(Checked(list_, IDC_OPTIONS_BLANKZERO));
    // Without the icon the two others grey, and keep their states.
    Click(tray_, IDC_OPTIONS_SHOWTRAY);
    EXPECT_FALSE(Enabled(tray_, IDC_OPTIONS_HIDEMIN));
    EXPECT_FALSE(Enabled(tray_, IDC_OPTIONS_TRAYPERF));
    Set(tray_, IDC_OPTIONS_HIDEMIN, true);
    Click(list_, IDC_OPTIONS_BLANKZERO);
    EXPECT_EQ(1, Close(command));
    if (command == IDCANCEL) {
      for (const wchar_t* name : {L"ShowTrayIcon", L"HideWhenMinimized", L"ShowTrayPerfWnd", L"BlankZero"})
        EXPECT_EQ(0xBADu, StoredDword(name)) << name;
      EXPECT_TRUE(g_applied.empty());
      EXPECT_TRUE(g_notified.empty());
    }
  }
  EXPECT_EQ((std::vector<int>{IDD_PAGE_REPLACE, IDD_OPTIONS_TRAY, IDD_OPTIONS_LIST}), g_applied);
  EXPECT_EQ(0u, StoredDword(L"ShowTrayIcon"));
  EXPECT_EQ(1u, StoredDword(L"HideWhenMinimized"));
  EXPECT_EQ(1u, StoredDword(L"ShowTrayPerfWnd"));
  EXPECT_EQ(0u, StoredDword(L"BlankZero"));
  EXPECT_EQ((std::vector<DWORD>{NIM_DELETE}), g_notified);
  EXPECT_EQ(L"<missing>", Debugger());  // page 215 unchanged: nothing written

  // Back on: the icon is added at once, the stored states come back.
  g_notified.clear();
  Open();
  EXPECT_FALSE(Checked(tray_, IDC_OPTIONS_SHOWTRAY));
  EXPECT_TRUE(Checked(tray_, IDC_OPTIONS_HIDEMIN));
  EXPECT_FALSE(Enabled(tray_, IDC_OPTIONS_HIDEMIN));
  Click(tray_, IDC_OPTIONS_SHOWTRAY);
  EXPECT_TRUE(Enabled(tray_, IDC_OPTIONS_HIDEMIN));
  EXPECT_TRUE(Enabled(tray_, IDC_OPTIONS_TRAYPERF));
  EXPECT_EQ(1, Close(IDOK));
  EXPECT_EQ(1u, StoredDword(L"ShowTrayIcon"));
  ASSERT_FALSE(g_notified.empty());
  EXPECT_EQ(DWORD(NIM_ADD), g_notified.front());
}

TEST_F(OptionsDialog, RestoreColumnsActsAtOnceAndStaysAfterCancel) {
  host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 400, 300, host_, nullptr, nullptr, nullptr);
  int reversed[larkon::kProcessColumns];
  for (int i = 0; i < larkon::kProcessColumns; ++i) reversed[i] = larkon::kProcessColumns - 1 - i;
  larkon::SetUpProcessListView(&larkon::g_mainWindow.listView, list, nullptr, reversed);
  int order[larkon::kProcessColumns] = {};
  ListView_GetColumnOrderArray(list, larkon::kProcessColumns, order);
  ASSERT_EQ(larkon::kProcessColumns - 1, order[0]);
  Open();
  Click(list_, IDC_OPTIONS_RESTORECOLUMNS);
  ListView_GetColumnOrderArray(list, larkon::kProcessColumns, order);
  for (int i = 0; i < larkon::kProcessColumns; ++i) EXPECT_EQ(i, order[i]);
  EXPECT_EQ(1, Close(IDCANCEL));
  ListView_GetColumnOrderArray(list, larkon::kProcessColumns, order);
  for (int i = 0; i < larkon::kProcessColumns; ++i) EXPECT_EQ(i, order[i]);
  EXPECT_TRUE(g_applied.empty());
}

TEST_F(OptionsDialog, ASecondOkDuringAPagesWarningIsNotApplied) {
  // Page 215 cannot write the key it can read: it warns, owned by the dialog,
  // and OK is pressed again meanwhile.
  world_.access = World::kWriteFails;
  world_.okDuringWarning = true;
  Open();
  ASSERT_TRUE(Enabled(replace_, IDC_REPLACE_TASKMGR));
  Click(replace_, IDC_REPLACE_TASKMGR);
  EXPECT_EQ(1, Close(IDOK));
  ASSERT_EQ(1u, world_.warnings.size());
  EXPECT_EQ(dlg_, world_.warnings[0].owner);
  EXPECT_EQ((std::vector<int>{IDD_PAGE_REPLACE, IDD_OPTIONS_TRAY, IDD_OPTIONS_LIST}), g_applied);
}
