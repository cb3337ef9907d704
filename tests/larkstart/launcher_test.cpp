// The launcher: its decisions in-process, and the built program over a fake main
// program in a folder of its own, driven by real key presses.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkstart/launcher.h"
#include "tests/common/testutil.h"

namespace {

// ---- decisions -----------------------------------------------------------------

TEST(LauncherRules, ModeFromTheArgumentsOnly) {
  struct Case {
    const wchar_t* arguments;
    BOOL resident;
  } cases[] = {
      {L"spawn", TRUE}, {L"SPAWN", TRUE}, {L"x spawn y", TRUE}, {L"respawned", TRUE},
      {L"", FALSE},     {L"/span", FALSE}, {L"spaw n", FALSE},  {nullptr, FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.resident, larkstart::IsResidentCommandLine(c.arguments)) << (c.arguments ? c.arguments : L"(null)");
}

// A user key of the test's own stands in for the current user's.
class LaunchOption : public testing::Test {
 protected:
  void SetUp() override {
    root_ = L"Software\\Quenby Software\\" + testutil::BitnessName(L"larkstart_option_test");
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &user_, nullptr));
  }
  void TearDown() override {
    if (user_) RegCloseKey(user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
  }
  std::wstring root_;
  HKEY user_ = nullptr;
};

TEST_F(LaunchOption, OnlyANonzeroFourByteNumberIsOn) {
  EXPECT_FALSE(larkstart::ReadLaunchOption(user_));  // no option key
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(user_, larkstart::kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                           nullptr));
  EXPECT_FALSE(larkstart::ReadLaunchOption(user_));  // no value
  const BYTE one[8] = {1};
  const wchar_t text[] = L"1";
  struct Case {
    const char* what;
    DWORD type;
    const BYTE* data;
    DWORD size;
    BOOL on;
  } cases[] = {
      {"dword 0", REG_DWORD, reinterpret_cast<const BYTE*>("\0\0\0\0"), 4, FALSE},
      {"dword 1", REG_DWORD, one, 4, TRUE},
      {"dword 5", REG_DWORD, reinterpret_cast<const BYTE*>("\5\0\0\0"), 4, TRUE},
      {"dword high byte", REG_DWORD, reinterpret_cast<const BYTE*>("\0\0\0\1"), 4, TRUE},
      {"one byte binary", REG_BINARY, one, 1, FALSE},
      {"four byte binary", REG_BINARY, one, 4, FALSE},
      {"qword 1", REG_QWORD, one, 8, FALSE},
      {"text 1", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text, FALSE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, larkstart::kOptionValue, 0, c.type, c.data, c.size));
    EXPECT_EQ(c.on, larkstart::ReadLaunchOption(user_)) << c.what;
  }
  RegCloseKey(key);
}

TEST(LauncherRules, RunningMeansAnythingButAMissingName) {
  HANDLE some = GetCurrentProcess();
  struct Case {
    HANDLE handle;
    DWORD error;
    BOOL opened, created;
  } cases[] = {
      // A mutex of an elevated copy is there, but denied: running.
      {nullptr, ERROR_ACCESS_DENIED, TRUE, TRUE},
      {nullptr, ERROR_FILE_NOT_FOUND, FALSE, TRUE},
      {some, ERROR_SUCCESS, TRUE, FALSE},
      {some, ERROR_ALREADY_EXISTS, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.opened, larkstart::OpenResultMeansRunning(c.handle, c.error)) << c.error;
    EXPECT_EQ(c.created, larkstart::CreateResultMeansRunning(c.handle, c.error)) << c.error;
  }
}

// ---- the program ---------------------------------------------------------------

// A folder with the launcher of this bitness and a fake main program under the
// main program's name. Its name contains "spawn": only the arguments choose
// the mode, never the launcher's own path.
class LauncherSpawn : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + testutil::BitnessName(L"lk-spawn-launcher-") + L"\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    launcher_ = dir_ + testutil::BuildFileName(L"larkstart.exe");
    ASSERT_TRUE(CopyFileW(testutil::BuildFilePath(L"larkstart.exe").c_str(), launcher_.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(testutil::BuildFilePath(L"fakemain.exe").c_str(),
                          (dir_ + larkstart::kMainProgramFile).c_str(), FALSE));
    log_ = dir_ + L"starts.log";
    DeleteFileW(log_.c_str());
    const std::wstring base = testutil::BitnessName(L"lk-launcher-test-") + std::to_wstring(GetCurrentProcessId());
    started_ = CreateEventW(nullptr, FALSE, FALSE, (base + L"-started").c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"-release").c_str());
    ASSERT_TRUE(started_ && release_);
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_LOG", log_.c_str());
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_STARTED", (base + L"-started").c_str());
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_RELEASE", (base + L"-release").c_str());
    // The launcher reads the user's real option: kept and put back.
    keyExisted_ = RegOpenKeyExW(HKEY_CURRENT_USER, larkstart::kOptionKey, 0, KEY_READ, &optionKey_) == ERROR_SUCCESS;
    if (keyExisted_) RegCloseKey(optionKey_);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, larkstart::kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &optionKey_, nullptr));
    DWORD size = sizeof saved_;
    hadValue_ = RegQueryValueExW(optionKey_, larkstart::kOptionValue, nullptr, &savedType_,
                                 reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
    savedSize_ = size;
  }
  void TearDown() override {
    SetEvent(release_);  // a fake still running ends now
    KeysUp();
    if (optionKey_) {
      if (hadValue_)
        RegSetValueExW(optionKey_, larkstart::kOptionValue, 0, savedType_, reinterpret_cast<BYTE*>(saved_), savedSize_);
      else
        RegDeleteValueW(optionKey_, larkstart::kOptionValue);
      RegCloseKey(optionKey_);
      if (!keyExisted_) RegDeleteKeyW(HKEY_CURRENT_USER, larkstart::kOptionKey);
    }
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_LOG", nullptr);
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_STARTED", nullptr);
    SetEnvironmentVariableW(L"LK_FAKE_MAIN_RELEASE", nullptr);
    CloseHandle(started_);
    CloseHandle(release_);
    // Best effort: a fake still ending keeps its file a moment longer.
    DeleteFileW(log_.c_str());
    DeleteFileW(launcher_.c_str());
    DeleteFileW((dir_ + larkstart::kMainProgramFile).c_str());
    RemoveDirectoryW(dir_.c_str());
  }

  void SetOption(DWORD on) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(optionKey_, larkstart::kOptionValue, 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&on), sizeof on));
  }
  bool StartLauncher(testutil::Child& child, const wchar_t* arguments) {
    return child.StartCommand(L"\"" + launcher_ + L"\" " + arguments, dir_.c_str());
  }
  // The resident launcher waits for messages (its hot key is registered before).
  static bool WaitResident(testutil::Child& child) { return WaitForInputIdle(child.Handle(), 30000) == 0; }
  // Asks a resident launcher to end, behind whatever it was sent before.
  static void PostQuit(testutil::Child& child) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
      if (te.th32OwnerProcessID == child.Pid()) PostThreadMessageW(te.th32ThreadID, WM_QUIT, 0, 0);
    CloseHandle(snap);
  }
  static void Keys(bool down) {
    const WORD keys[] = {VK_LCONTROL, VK_LMENU, VK_F11};
    INPUT in[3] = {};
    for (int i = 0; i < 3; ++i) {
      INPUT& k = in[down ? i : 2 - i];
      k.type = INPUT_KEYBOARD;
      k.ki.wVk = keys[i];
      k.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(3, in, sizeof(INPUT));
  }
  static void KeysUp() { Keys(false); }
  static void Press() {
    Keys(true);
    Keys(false);
  }
  // How often the fake main program was started.
  int Starts() const {
    HANDLE f = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    wchar_t buf[4096];
    DWORD read = 0;
    ReadFile(f, buf, sizeof buf - sizeof(wchar_t), &read, nullptr);
    CloseHandle(f);
    int lines = 0;
    for (DWORD i = 0; i < read / sizeof(wchar_t); ++i) lines += buf[i] == L'\n';
    return lines;
  }

  std::wstring dir_, launcher_, log_;
  HANDLE started_ = nullptr, release_ = nullptr;
  HKEY optionKey_ = nullptr;
  bool keyExisted_ = false, hadValue_ = false;
  DWORD savedType_ = 0, savedSize_ = 0;
  BYTE saved_[64] = {};
};

TEST_F(LauncherSpawn, DirectModeStartsTheMainProgramAndEndsWithIt) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  testutil::Child launcher;
  ASSERT_TRUE(StartLauncher(launcher, L""));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started_, 60000));
  EXPECT_EQ(0xFFFFFFFFu, launcher.WaitExit(0));  // still waiting for it
  SetEvent(release_);
  EXPECT_EQ(0u, launcher.WaitExit(60000));
  EXPECT_EQ(1, Starts());
}

TEST_F(LauncherSpawn, ASecondResidentLauncherGivesWay) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  testutil::Child first, second;
  ASSERT_TRUE(StartLauncher(first, L"spawn"));
  ASSERT_TRUE(WaitResident(first));
  ASSERT_TRUE(StartLauncher(second, L"spawn"));
  EXPECT_EQ(DWORD(larkstart::kExitAlreadyRunning), second.WaitExit(60000));
  EXPECT_EQ(0xFFFFFFFFu, first.WaitExit(0));  // the first stays (and is ended by its handle)
  EXPECT_EQ(0, Starts());
}

TEST_F(LauncherSpawn, HotKeyStartsTheMainProgramOnceAndDropsPressesWhileItRuns) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  SetOption(1);
  testutil::Child launcher;
  ASSERT_TRUE(StartLauncher(launcher, L"spawn"));
  ASSERT_TRUE(WaitResident(launcher));
  Press();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started_, 60000));
  Press();
  Press();
  // A quit request made meanwhile outlives the dropped presses.
  PostQuit(launcher);
  SetEvent(release_);
  EXPECT_EQ(0u, launcher.WaitExit(60000));
  EXPECT_EQ(1, Starts());
}

TEST_F(LauncherSpawn, NoStartWhileTheOptionIsOffOrTheMainProgramRuns) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  struct Case {
    const char* what;
    DWORD option;
    bool mainRunning;
  } cases[] = {{"option off", 0, false}, {"main program runs", 1, true}};
  for (const Case& c : cases) {
    SetOption(c.option);
    HANDLE main = c.mainRunning ? CreateMutexW(nullptr, TRUE, larkstart::kMainProgramMutex) : nullptr;
    testutil::Child launcher;
    ASSERT_TRUE(StartLauncher(launcher, L"spawn")) << c.what;
    ASSERT_TRUE(WaitResident(launcher)) << c.what;
    Press();
    PostQuit(launcher);  // handled after the press
    EXPECT_EQ(0u, launcher.WaitExit(60000)) << c.what;
    EXPECT_EQ(0, Starts()) << c.what;
    if (main) CloseHandle(main);
  }
}

TEST_F(LauncherSpawn, KeysAreWatchedWhenAnotherProgramOwnsTheHotKey) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  SetOption(1);
  ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_ALT | MOD_CONTROL, VK_F11));
  testutil::Child launcher;
  ASSERT_TRUE(StartLauncher(launcher, L"spawn"));
  Keys(true);  // held until the launcher has seen them
  const DWORD waited = WaitForSingleObject(started_, 60000);
  Keys(false);
  EXPECT_EQ(WAIT_OBJECT_0, waited);
  SetEvent(release_);  // with the keys up: no second start after it ends
  UnregisterHotKey(nullptr, 1);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
  }
  EXPECT_EQ(0xFFFFFFFFu, launcher.WaitExit(0));  // the watch never ends by itself
  // The fake ran once; ending the launcher (by its handle) cannot add a start.
  EXPECT_EQ(1, Starts());
}

}  // namespace
