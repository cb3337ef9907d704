// The monitors' shared shell: the command line, the twin, the elevated restart
// and where the mini window goes.
#include <windows.h>

#include <shellapi.h>
#include <gtest/gtest.h>

#include <string>

#include "heapgauge/miniwindow.h"
#include "heapgauge/monitorstart.h"
#include "heapgauge/startup.h"
#include "tests/common/testutil.h"

namespace {

TEST(MonitorCommandLine, AutostartIsMatchedInTheArgumentsOnly) {
  struct Case {
    const wchar_t* line;
    const wchar_t* arguments;
    BOOL autostart;
  } cases[] = {
      {L"\"C:\\Program Files\\Quenby\\heapgauge.exe\" /autostart", L"/autostart", TRUE},
      {L"heapgauge.exe /AUTOSTART", L"/AUTOSTART", TRUE},
      {L"heapgauge.exe", L"", FALSE},
      {L"\"C:\\autostart\\heapgauge.exe\"", L"", FALSE},  // a folder name is no argument
      {L"C:\\autostart\\heapgauge.exe  x", L"x", FALSE},
      // What the 64-bit twin gets from its 32-bit parent: the parent's arguments.
      {L"\"C:\\Q\\heapgauge64.exe\" /autostart", L"/autostart", TRUE},
      {L"\"unterminated", L"", FALSE},
      {L"", L"", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.arguments, monitor::ArgumentsOf(c.line)) << c.line;
    EXPECT_EQ(c.autostart, monitor::IsAutostartCommandLine(c.line)) << c.line;
  }
  EXPECT_STREQ(L"", monitor::ArgumentsOf(nullptr));
}

TEST(MonitorMiniWindow, PlacedInTheWorkAreaCornerByTheTaskbar) {
  const SIZE size = {300, 150};
  struct Case {
    const char* what;
    RECT work;
    UINT edge;
    BOOL vista;
    POINT at;
  } cases[] = {
      {"taskbar at the bottom", {0, 0, 1280, 994}, ABE_BOTTOM, TRUE, {964, 828}},
      {"before Vista: 8 and 6", {0, 0, 1280, 994}, ABE_BOTTOM, FALSE, {972, 838}},
      {"taskbar at the top", {0, 30, 1280, 1024}, ABE_TOP, TRUE, {964, 46}},
      {"taskbar on the left", {60, 0, 1280, 1024}, ABE_LEFT, TRUE, {76, 858}},
      {"taskbar on the right", {0, 0, 1220, 1024}, ABE_RIGHT, TRUE, {904, 858}},
      // Under Wine the taskbar has an empty rectangle: the whole screen is work
      // area, and the window still lies on it.
      {"no taskbar", {0, 0, 1280, 1024}, ABE_BOTTOM, TRUE, {964, 858}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    POINT p = monitor::MiniWindowPosition(c.work, size, c.edge, c.vista);
    EXPECT_EQ(c.at.x, p.x);
    EXPECT_EQ(c.at.y, p.y);
    EXPECT_GE(p.x, c.work.left);
    EXPECT_GE(p.y, c.work.top);
    EXPECT_LE(p.x + size.cx, c.work.right);
    EXPECT_LE(p.y + size.cy, c.work.bottom);
  }
}

TEST(MonitorMiniWindow, StaysWhileTheCursorRestsOrIsInside) {
  const RECT window = {900, 800, 1200, 950};
  EXPECT_TRUE(monitor::MiniWindowKeeps({10, 10}, {10, 10}, window));    // not moved since the pop-up
  EXPECT_TRUE(monitor::MiniWindowKeeps({1000, 900}, {10, 10}, window));  // moved into it
  EXPECT_FALSE(monitor::MiniWindowKeeps({11, 10}, {10, 10}, window));   // moved elsewhere
}

// ---- elevated restart -------------------------------------------------------------

struct ElevationCase {
  const char* what;
  BOOL vista, privilege, request, elevated;
  BOOL launches, limited;
};
const ElevationCase* g_case;
int g_launches;
BOOL CaseVista() { return g_case->vista; }
BOOL CasePrivilege() { return g_case->privilege; }
BOOL CaseElevated() { return g_case->elevated; }
BOOL CaseRequest() { return g_case->request; }
BOOL CaseLaunch() {
  ++g_launches;
  return TRUE;
}

TEST(HeapGaugeStart, AnElevatedCopyNeverRestartsItselfAgain) {
  const ElevationCase cases[] = {
      {"asked, not elevated", TRUE, FALSE, TRUE, FALSE, TRUE, TRUE},
      {"asked, elevated without the privilege (policy)", TRUE, FALSE, TRUE, TRUE, FALSE, TRUE},
      {"not asked", TRUE, FALSE, FALSE, FALSE, FALSE, TRUE},
      {"privilege enabled", TRUE, TRUE, TRUE, FALSE, FALSE, FALSE},
      {"before Vista", FALSE, FALSE, TRUE, FALSE, FALSE, FALSE},
  };
  const heapgauge::ELEVATION_ENV env = {CaseVista, CasePrivilege, CaseElevated, CaseRequest, CaseLaunch};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_case = &c;
    g_launches = 0;
    BOOL limited = 2;
    EXPECT_EQ(c.launches, heapgauge::RestartElevatedIfAsked(env, &limited));
    EXPECT_EQ(c.launches ? 1 : 0, g_launches);
    EXPECT_EQ(c.limited, limited);
  }
}

// ---- the 64-bit twin ------------------------------------------------------------

int Relaunch(const wchar_t*) {
  DWORD code;
  if (monitor::RunWow64Twin(L"heapgauge64.exe", monitor::ArgumentsOf(GetCommandLineW()), TRUE, &code))
    return int(code);
  return 77;  // no twin: the program would run itself
}
testutil::ChildRole relaunchRole(L"hg_relaunch", Relaunch);

std::wstring ReadWide(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return L"<missing>";
  wchar_t buf[2048] = {};
  DWORD got = 0;
  ReadFile(f, buf, sizeof buf - sizeof(wchar_t), &got, nullptr);
  CloseHandle(f);
  return buf;
}

// A folder with a copy of this test program and its libraries, and a current
// folder elsewhere that holds a decoy twin: the twin must come from the
// program's own folder.
class TwinFolders {
 public:
  TwinFolders() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + testutil::BitnessName(L"hg twin ") + L"\\";
    decoy_ = std::wstring(tmp) + testutil::BitnessName(L"hg-decoy-") + L"\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    CreateDirectoryW(decoy_.c_str(), nullptr);
    const std::wstring from = testutil::SelfDir();
    self_ = dir_ + testutil::SelfPath().substr(from.size());
    CopyFileW(testutil::SelfPath().c_str(), self_.c_str(), FALSE);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((from + L"*.dll").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do CopyFileW((from + fd.cFileName).c_str(), (dir_ + fd.cFileName).c_str(), FALSE);
      while (FindNextFileW(h, &fd));
      FindClose(h);
    }
  }
  ~TwinFolders() {
    for (const std::wstring& d : {dir_, decoy_}) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW((d + L"*").c_str(), &fd);
      if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileW((d + fd.cFileName).c_str());
        while (FindNextFileW(h, &fd));
        FindClose(h);
      }
      RemoveDirectoryW(d.c_str());
    }
  }
  static std::wstring FakeTwin() {
    std::wstring fake = testutil::SelfDir() + L"faketwin64.exe";
    if (GetFileAttributesW(fake.c_str()) == INVALID_FILE_ATTRIBUTES) fake = testutil::SelfDir() + L"faketwin.exe";
    return fake;
  }
  bool PlaceTwin() { return CopyFileW(FakeTwin().c_str(), (dir_ + L"heapgauge64.exe").c_str(), FALSE) != 0; }
  bool PlaceDecoy() { return CopyFileW(FakeTwin().c_str(), (decoy_ + L"heapgauge64.exe").c_str(), FALSE) != 0; }
  const std::wstring& Dir() const { return dir_; }
  const std::wstring& Decoy() const { return decoy_; }
  const std::wstring& Self() const { return self_; }

 private:
  std::wstring dir_, decoy_, self_;
};

TEST(HeapGaugeTwinSpawn, TwinBesideTheProgramGetsItsArgumentsAndItsExitCodePassesThrough) {
  TwinFolders folders;
  ASSERT_TRUE(folders.PlaceTwin());
  const std::wstring log = folders.Dir() + L"twin.log";
  SetEnvironmentVariableW(L"LK_TWIN_LOG", log.c_str());
  SetEnvironmentVariableW(L"LK_TWIN_EXIT", L"183");
  testutil::Child child;
  ASSERT_TRUE(child.StartCommand(L"\"" + folders.Self() + L"\" --lk-child=hg_relaunch /autostart",
                                 folders.Decoy().c_str()));
  EXPECT_EQ(183u, child.WaitExit(180000));
  // The folder has a blank in it: the twin's own path comes quoted.
  EXPECT_EQ(L"\"" + folders.Dir() + L"heapgauge64.exe\" --lk-child=hg_relaunch /autostart", ReadWide(log));
  SetEnvironmentVariableW(L"LK_TWIN_LOG", nullptr);
  SetEnvironmentVariableW(L"LK_TWIN_EXIT", nullptr);
}

TEST(HeapGaugeTwinSpawn, ATwinInTheCurrentFolderIsNeverRun) {
  TwinFolders folders;
  ASSERT_TRUE(folders.PlaceDecoy());
  const std::wstring log = folders.Decoy() + L"twin.log";
  SetEnvironmentVariableW(L"LK_TWIN_LOG", log.c_str());
  testutil::Child child;
  ASSERT_TRUE(child.StartCommand(L"\"" + folders.Self() + L"\" --lk-child=hg_relaunch", folders.Decoy().c_str()));
  EXPECT_EQ(77u, child.WaitExit(180000));
  EXPECT_EQ(L"<missing>", ReadWide(log));
  SetEnvironmentVariableW(L"LK_TWIN_LOG", nullptr);
}

}  // namespace
