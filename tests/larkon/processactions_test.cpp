// The process commands over child processes of this test program: the menus of
// a process in both languages, restart, notes, windows of a paused process, the
// confirmations, page out, the system commands (never carried out) and the
// opener of inspection windows.
#include "larkon/shell/processactions.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <winternl.h>

#include <map>
#include <string>
#include <vector>

#include "kinetra/procctl.h"
#include "kinetra/procmem.h"
#include "larkon/shell/confirmdialog.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/processmenu.h"
#include "larkon/shell/processnotes.h"
#include "larkon/shell/processwindows.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

// ---- child roles --------------------------------------------------------------------

LRESULT CALLBACK ChildWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(w, msg, wp, lp);
}

// "<count>:<event>": that many visible titled windows, then the event is set;
// a closed window ends the child.
int WindowsChild(const wchar_t* arg) {
  wchar_t* rest = nullptr;
  const long count = std::wcstol(arg, &rest, 10);
  if (rest && *rest == L':') ++rest;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ChildWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"lk_child_window";
  RegisterClassW(&wc);
  for (long i = 0; i < count; ++i) {
    const std::wstring title = L"Child & window " + std::to_wstring(i + 1);
    HWND w = CreateWindowExW(0, L"lk_child_window", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40 + 20 * int(i),
                             40, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 2;
  }
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, rest)) SetEvent(ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
testutil::ChildRole windowsRole(L"larkon_windows", WindowsChild);

// "<event>": empties its own command line as readers of its memory see it.
int EmptyLineChild(const wchar_t* arg) {
  PEB* peb = NtCurrentTeb()->ProcessEnvironmentBlock;
  UNICODE_STRING& line = peb->ProcessParameters->CommandLine;
  std::wstring event = arg;
  line.Buffer[0] = 0;
  line.Length = 0;
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str())) SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}
testutil::ChildRole emptyLineRole(L"larkon_emptyline", EmptyLineChild);

// The event an idle child sets once it runs: named by its PID, so that its
// command line stays exactly what the test gave it.
std::wstring IdleReadyName(DWORD pid) { return testutil::BitnessName(L"lk-idle-ready-") + std::to_wstring(pid); }

int IdleChild(const wchar_t*) {
  if (HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, IdleReadyName(GetCurrentProcessId()).c_str()))
    SetEvent(ready);  // kept open while the child lives
  Sleep(INFINITE);
  return 0;
}
testutil::ChildRole idleRole(L"larkon_action_idle", IdleChild);

// Waits until an idle child runs: before that, Wine may not yet show its
// command line to readers of its memory.
bool WaitIdleReady(DWORD pid, HANDLE process) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, IdleReadyName(pid).c_str());
  if (!ready) return false;
  HANDLE both[2] = {ready, process};
  bool ok = WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  return ok;
}

// Starts a child in a role whose last argument is an event it sets when ready.
bool StartReady(testutil::Child& child, const wchar_t* role, const std::wstring& arg) {
  static volatile LONG serial;
  const std::wstring name = testutil::BitnessName(L"lk-ready-") + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(InterlockedIncrement(&serial));
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  // The role gets one argument: the event's name after the role's own, joined by ":".
  bool ok = child.Start(role, (arg.empty() ? name : arg + L":" + name).c_str());
  HANDLE both[2] = {ready, child.Handle()};
  ok = ok && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  return ok;
}

// A pause of a child taken back however the test ends.
struct PAUSE {
  DWORD pid;
  explicit PAUSE(DWORD p) : pid(PRM_SuspendProcess(p) ? p : 0) {}
  ~PAUSE() {
    if (pid) PRM_ResumeProcess(pid);
  }
};

// ---- the seams ------------------------------------------------------------------------

struct SEEN {
  std::vector<std::wstring> warnings;  // heading | text | caption
  std::vector<UINT> dialogs;
  INT_PTR dialogAnswer = IDOK;
  void (*duringDialog)() = nullptr;
  std::vector<std::wstring> questions;
  int answer = IDNO;
  std::vector<UINT> exits;
  BOOL exitResult = FALSE;
  std::vector<std::wstring> folders;
  std::vector<SIZE_T> workingSets;
  std::vector<std::wstring> started;  // application | command line
  std::vector<HANDLE> startedProcesses;
  // A creation time the system reports for this PID instead of the real one.
  DWORD fakePid = 0;
  ULONGLONG fakeCreated = 0;
  UINT menuChoice = 0;
  std::vector<std::wstring> menus;  // each tracked menu's items, "|"-joined
} g_seen;

std::wstring MenuLine(HMENU menu, int i) {
  wchar_t text[256] = L"";
  MENUITEMINFOW mi = {};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
  mi.dwTypeData = text;
  mi.cch = 256;
  GetMenuItemInfoW(menu, UINT(i), TRUE, &mi);
  if (mi.fType & MFT_SEPARATOR) return L"-";
  std::wstring line = mi.hSubMenu ? L"sub" : std::to_wstring(mi.wID);
  line += L" ";
  line += text;
  if (mi.fState & MFS_GRAYED) line += L" [grey]";
  if (mi.fState & MFS_CHECKED) line += L" [check]";
  if (mi.fState & MFS_DEFAULT) line += L" [default]";
  return line;
}
std::vector<std::wstring> MenuLines(HMENU menu) {
  std::vector<std::wstring> lines;
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) lines.push_back(MenuLine(menu, i));
  return lines;
}

UINT FakeTrack(HMENU menu, UINT, int, int, HWND) {
  std::wstring all;
  for (const std::wstring& l : MenuLines(menu)) all += (all.empty() ? L"" : L"|") + l;
  g_seen.menus.push_back(all);
  return g_seen.menuChoice;
}
INT_PTR FakeWarning(HWND, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) {
  g_seen.warnings.push_back(std::wstring(heading ? heading : L"") + L"|" + (text ? text : L"") + L"|" +
                            (caption ? caption : L""));
  return IDOK;
}
int FakeMessageBox(HWND, const wchar_t* text, const wchar_t* caption, UINT flags) {
  g_seen.questions.push_back(std::wstring(text) + L"|" + caption + L"|" + std::to_wstring(flags));
  return g_seen.answer;
}
INT_PTR FakeDialog(UINT id, HWND, DLGPROC, LPARAM) {
  g_seen.dialogs.push_back(id);
  if (g_seen.duringDialog) g_seen.duringDialog();
  return g_seen.dialogAnswer;
}

BOOL FakeCreation(DWORD pid, ULONGLONG* created) {
  if (pid == g_seen.fakePid && g_seen.fakePid) {
    *created = g_seen.fakeCreated;
    return TRUE;
  }
  return larkon::RealProcessActionEnv().creationOf(pid, created);
}
BOOL RecordingCreateProcess(const wchar_t* app, wchar_t* line, PROCESS_INFORMATION* pi) {
  g_seen.started.push_back(std::wstring(app ? app : L"") + L"|" + line);
  if (!larkon::RealProcessActionEnv().createProcess(app, line, pi)) return FALSE;
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), pi->hProcess, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  g_seen.startedProcesses.push_back(copy);
  return TRUE;
}
BOOL FakeExit(UINT flags) {
  g_seen.exits.push_back(flags);
  if (!g_seen.exitResult) SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return g_seen.exitResult;
}
BOOL FakeFolder(const wchar_t* folder) {
  g_seen.folders.push_back(folder);
  return TRUE;
}
BOOL FakeWorkingSet(DWORD, SIZE_T minimum, SIZE_T maximum) {
  g_seen.workingSets.push_back(minimum);
  g_seen.workingSets.push_back(maximum);
  return TRUE;
}

class ProcessActions : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_actions_test", 1033);
    quarl::SetCurrentLangID(1033);
    g_seen = SEEN{};
    ui_ = {FakeTrack, FakeWarning, FakeMessageBox, FakeDialog};
    larkon::SetShellUiEnv(&ui_);
    actions_ = {FakeCreation, RecordingCreateProcess, FakeExit, FakeFolder, FakeWorkingSet};
    larkon::SetProcessActionEnv(&actions_);
    larkon::InitProcessList();
  }
  void TearDown() override {
    larkon::SetShellUiEnv(nullptr);
    larkon::SetProcessActionEnv(nullptr);
    for (HANDLE h : g_seen.startedProcesses) {
      TerminateProcess(h, 1);  // a process the test's restart started
      CloseHandle(h);
    }
    g_seen = SEEN{};
    ProgramFixture::TearDown();
  }
  // Passes until the list has the process (a process caught while it starts
  // may miss from the first snapshot after its start).
  bool Listed(DWORD pid) {
    for (int i = 0; i < 20; ++i) {
      larkon::g_processList.Update();
      if (larkon::g_processList.GetItemByPID(pid) >= 0) return true;
    }
    return false;
  }
  larkon::PROCESSREF Ref(DWORD pid) {
    ULONGLONG created = 0;
    larkon::RealProcessActionEnv().creationOf(pid, &created);
    return {pid, created};
  }

  larkon::SHELLUI_ENV ui_ = {};
  larkon::PROCESSACTION_ENV actions_ = {};
};
// The same, for tests that start child processes.
class ProcessActionsSpawn : public ProcessActions {};

// ---- the menus of a process -------------------------------------------------------------

// Each language's texts by the item's id (sub: the priority submenu).
const std::map<std::wstring, std::wstring> kGerman = {
    {L"Pause Process", L"Prozess anhalten"},        {L"Resume Process", L"Prozess fortsetzen"},
    {L"Page Out Process", L"Prozess auslagern"},    {L"Priority", L"Priorität"},
    {L"Close Window", L"Fenster schließen"},        {L"Close Window...", L"Fenster schließen..."},
    {L"Bring to Front", L"Wechseln zu"},            {L"Bring to Front...", L"Wechseln zu..."},
    {L"Open Containing Folder", L"Übergeordneten Ordner öffnen"},
    {L"Terminate Process", L"Prozess abbrechen"},   {L"Restart Process", L"Prozess neu starten"},
    {L"Properties", L"Eigenschaften"},              {L"Realtime", L"Echtzeit"},
    {L"High", L"Hoch"},                             {L"Above Normal", L"Höher als normal"},
    {L"Normal", L"Normal"},                         {L"Below Normal", L"Niedriger als normal"},
    {L"Idle", L"Niedrig"},                          {L"Paused", L"Angehalten"},
};
std::vector<std::wstring> InLanguage(const std::vector<std::wstring>& english, WORD language) {
  if (language == 1033) return english;
  std::vector<std::wstring> lines;
  for (const std::wstring& line : english) {
    std::wstring l = line;
    for (const auto& [en, de] : kGerman) {
      // The text sits between the id and the flags.
      const size_t at = l.find(L" " + en);
      const size_t end = at == std::wstring::npos ? at : at + 1 + en.size();
      if (at != std::wstring::npos && (end == l.size() || l[end] == L' ')) {
        l.replace(at + 1, en.size(), de);
        break;
      }
    }
    lines.push_back(l);
  }
  return lines;
}

// The context menu of a listed process as the user sees it.
std::vector<std::wstring> ListedMenu(bool self, bool paused, int windows, bool emptyLine) {
  const std::wstring grey = L" [grey]";
  return {
      paused ? std::wstring(L"197 Resume Process") + (self ? grey : L"")
             : std::wstring(L"1055 Pause Process") + (self ? grey : L""),
      L"214 Page Out Process",
      L"-",
      L"sub Priority",
      L"-",
      std::wstring(windows > 1 ? L"225 Close Window..." : L"225 Close Window") + (windows ? L"" : grey),
      std::wstring(windows > 1 ? L"224 Bring to Front..." : L"224 Bring to Front") + (windows ? L"" : grey),
      L"-",
      L"209 Open Containing Folder",
      L"-",
      L"3 Terminate Process",
      std::wstring(L"269 Restart Process") + (self || emptyLine ? grey : L""),
      L"-",
      L"1013 Properties [default]",
  };
}

TEST_F(ProcessActionsSpawn, TheContextMenuOfEachKindOfProcessInBothLanguages) {
  testutil::Child none, one, two, empty, paused;
  ASSERT_TRUE(StartReady(none, L"larkon_windows", L"0"));
  ASSERT_TRUE(StartReady(one, L"larkon_windows", L"1"));
  ASSERT_TRUE(StartReady(two, L"larkon_windows", L"2"));
  ASSERT_TRUE(StartReady(empty, L"larkon_emptyline", L""));
  ASSERT_TRUE(StartReady(paused, L"larkon_windows", L"0"));
  for (DWORD pid : {none.Pid(), one.Pid(), two.Pid(), empty.Pid(), paused.Pid()}) {
    ASSERT_TRUE(Listed(pid)) << pid;
  }
  PAUSE pause(paused.Pid());
  ASSERT_NE(0u, pause.pid);
  struct Case {
    const char* what;
    DWORD pid;
    std::vector<std::wstring> menu;
  } cases[] = {
      {"the program itself", GetCurrentProcessId(), ListedMenu(true, false, 0, false)},
      {"a paused child", paused.Pid(), ListedMenu(false, true, 0, false)},
      {"no window", none.Pid(), ListedMenu(false, false, 0, false)},
      {"one window", one.Pid(), ListedMenu(false, false, 1, false)},
      {"two windows", two.Pid(), ListedMenu(false, false, 2, false)},
      {"an empty command line", empty.Pid(), ListedMenu(false, false, 0, true)},
      {"an unlisted PID", 999999, {L"1013 Properties [grey]"}},
  };
  for (WORD language : {WORD(1033), WORD(1031)}) {
    ReloadLanguage(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(language));
      const larkon::PROCESSMENUFACTS facts = larkon::GatherProcessMenuFacts(&larkon::g_processList, c.pid);
      HMENU menu = larkon::BuildProcessMenu(facts);
      EXPECT_EQ(InLanguage(c.menu, language), MenuLines(menu));
      DestroyMenu(menu);
    }
  }
}

TEST_F(ProcessActionsSpawn, ThePrioritySubmenuChecksTheClassAndSparesTheProgramItsIdle) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_action_idle"));
  ASSERT_TRUE(Listed(child.Pid()));
  ASSERT_TRUE(PRM_SetProcessPriority(child.Pid(), BELOW_NORMAL_PRIORITY_CLASS));
  larkon::g_processList.PriorityChanged(child.Pid());
  larkon::g_processList.Update();
  for (WORD language : {WORD(1033), WORD(1031)}) {
    ReloadLanguage(language);
    HMENU menu = larkon::BuildPriorityMenu(larkon::GatherProcessMenuFacts(&larkon::g_processList, child.Pid()));
    EXPECT_EQ(InLanguage({L"200 Realtime", L"202 High", L"203 Above Normal", L"204 Normal",
                          L"205 Below Normal [check]", L"206 Idle", L"-", L"1055 Paused"},
                         language),
              MenuLines(menu));
    DestroyMenu(menu);
    // The program itself: Idle and the pause disabled.
    menu = larkon::BuildPriorityMenu(larkon::GatherProcessMenuFacts(&larkon::g_processList, GetCurrentProcessId()));
    const std::vector<std::wstring> self = MenuLines(menu);
    ASSERT_EQ(8u, self.size());
    EXPECT_EQ(InLanguage({L"206 Idle [grey]"}, language)[0], self[5]);
    EXPECT_EQ(InLanguage({L"1055 Paused [grey]"}, language)[0], self[7]);
    DestroyMenu(menu);
  }
  EXPECT_EQ(nullptr, larkon::BuildPriorityMenu(larkon::GatherProcessMenuFacts(&larkon::g_processList, 999999)));
}

// ---- restart --------------------------------------------------------------------------

std::wstring CommandLineOf(DWORD pid) {
  std::vector<wchar_t> buf(32769, 0);
  if (!PDM_GetProcessCmdLine(pid, buf.data(), DWORD(buf.size() * sizeof(wchar_t)))) return L"<unreadable>";
  return buf.data();
}

// A 2,000-character command line of the idle role.
std::wstring LongArgument(size_t total) {
  const std::wstring head = L"\"" + testutil::SelfPath() + L"\" --lk-child=larkon_action_idle ";
  return std::wstring(total - head.size(), L'x');
}

ULONGLONG g_otherCreation;
void ReuseThePid() {
  g_seen.fakeCreated = g_otherCreation;  // the ID now names a younger process
}

TEST_F(ProcessActionsSpawn, RestartAsATable) {
  const std::wstring self = quarl::GetAppName();
  struct Case {
    const char* what;
    bool ownPid, emptyLine, reuse;
    INT_PTR answer;
    bool ends, starts;
    std::vector<UINT> dialogs;
    const wchar_t* warning;
  } cases[] = {
      {"cancel", false, false, false, IDCANCEL, false, false, {IDD_CONFIRM_TERMINATE}, nullptr},
      {"ok", false, false, false, IDOK, true, true, {IDD_CONFIRM_TERMINATE}, nullptr},
      {"own PID", true, false, false, IDOK, false, false, {},
       L"Larkspan could not restart the process.|Larkspan cannot restart itself.|Restart Process"},
      {"empty command line", false, true, false, IDOK, false, false, {},
       L"Larkspan could not restart the process.|The process's command line is empty or could not be read.|"
       L"Restart Process"},
      {"PID reused during the dialog", false, false, true, IDOK, false, false, {IDD_CONFIRM_TERMINATE},
       L"|Larkspan could not terminate the process.|Larkspan 2008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = SEEN{};
    testutil::Child child;
    if (c.emptyLine) {
      ASSERT_TRUE(StartReady(child, L"larkon_emptyline", L""));
    } else if (!c.ownPid) {
      ASSERT_TRUE(child.Start(L"larkon_action_idle", LongArgument(2000).c_str()));
      ASSERT_TRUE(WaitIdleReady(child.Pid(), child.Handle()));
    }
    const DWORD pid = c.ownPid ? GetCurrentProcessId() : child.Pid();
    const std::wstring line = c.ownPid ? L"" : CommandLineOf(pid);
    if (!c.ownPid && !c.emptyLine) {
      ASSERT_EQ(2000u, line.size());
    }
    const larkon::PROCESSREF ref = Ref(pid);
    if (c.reuse) {
      g_seen.fakePid = pid;
      g_seen.fakeCreated = ref.created;
      g_otherCreation = ref.created + 1;
      g_seen.duringDialog = ReuseThePid;
    }
    g_seen.dialogAnswer = c.answer;
    const BOOL done = larkon::RestartCommand(nullptr, ref);
    EXPECT_EQ(c.ends && c.starts, done != FALSE);
    EXPECT_EQ(c.dialogs, g_seen.dialogs);
    if (c.warning) {
      ASSERT_EQ(1u, g_seen.warnings.size());
      EXPECT_EQ(c.warning, g_seen.warnings[0]);
    } else {
      EXPECT_TRUE(g_seen.warnings.empty());
    }
    if (!c.ownPid) {
      EXPECT_EQ(c.ends, child.WaitExit(c.ends ? 30000 : 0) != 0xFFFFFFFF);
    }
    ASSERT_EQ(c.starts ? 1u : 0u, g_seen.startedProcesses.size());
    if (c.starts) {
      // The same line, whole, with the image named as the program.
      const DWORD started = GetProcessId(g_seen.startedProcesses[0]);
      EXPECT_TRUE(WaitIdleReady(started, g_seen.startedProcesses[0]));
      EXPECT_EQ(line, CommandLineOf(started));
      const size_t bar = g_seen.started[0].find(L'|');
      EXPECT_EQ(0, _wcsicmp(testutil::SelfPath().c_str(), g_seen.started[0].substr(0, bar).c_str()))
          << g_seen.started[0].substr(0, bar).c_str();
      EXPECT_EQ(line, g_seen.started[0].substr(bar + 1));
      TerminateProcess(g_seen.startedProcesses[0], 1);
    }
  }
}

// ---- page out, priority, terminate, pause --------------------------------------------

TEST_F(ProcessActionsSpawn, PageOutUsesAllOnesInTheWidthOfASize) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_action_idle"));
  EXPECT_TRUE(larkon::PageOutCommand(nullptr, Ref(child.Pid())));
  EXPECT_EQ(std::vector<UINT>{IDD_CONFIRM_PAGE_OUT}, g_seen.dialogs);
  ASSERT_EQ(2u, g_seen.workingSets.size());
  EXPECT_EQ(~SIZE_T(0), g_seen.workingSets[0]);
  EXPECT_EQ(~SIZE_T(0), g_seen.workingSets[1]);
  // Cancelled: nothing.
  g_seen.dialogAnswer = IDCANCEL;
  EXPECT_FALSE(larkon::PageOutCommand(nullptr, Ref(child.Pid())));
  EXPECT_EQ(2u, g_seen.workingSets.size());
}

TEST_F(ProcessActionsSpawn, EachCommandActsOnTheChosenProcessOrSaysItCannot) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_action_idle"));
  const larkon::PROCESSREF ref = Ref(child.Pid());
  larkon::PROCESSREF stale = ref;
  stale.created += 1;  // the ID names another process now
  struct Case {
    const char* what;
    BOOL (*run)(const larkon::PROCESSREF&);
    const wchar_t* warning;
  } cases[] = {
      {"terminate", [](const larkon::PROCESSREF& r) { return larkon::TerminateProcessCommand(nullptr, r); },
       L"|Larkspan could not terminate the process.|Larkspan 2008"},
      {"pause", [](const larkon::PROCESSREF& r) { return larkon::PauseOrResumeCommand(nullptr, r); },
       L"|Larkspan could not pause the process.|Pause Process"},
      {"priority", [](const larkon::PROCESSREF& r) { return larkon::PriorityCommand(nullptr, r, IDM_PRIO_IDLE); },
       L"|Larkspan could not change the process's priority.|Change Process Priority"},
      {"page out", [](const larkon::PROCESSREF& r) { return larkon::PageOutCommand(nullptr, r); },
       L"|Larkspan could not page out the process.|Page Out Process"},
  };
  for (const Case& c : cases) {
    g_seen = SEEN{};
    EXPECT_FALSE(c.run(stale)) << c.what;
    ASSERT_EQ(1u, g_seen.warnings.size()) << c.what;
    EXPECT_EQ(c.warning, g_seen.warnings[0]) << c.what;
  }
  EXPECT_EQ(0xFFFFFFFF, child.WaitExit(0));  // still running
  EXPECT_FALSE(PRM_IsProcessSuspended(child.Pid()));
  // The chosen process itself: priority, pause and resume, terminate.
  g_seen = SEEN{};
  EXPECT_TRUE(larkon::PriorityCommand(nullptr, ref, IDM_PRIO_IDLE));
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child.Pid());
  EXPECT_EQ(DWORD(IDLE_PRIORITY_CLASS), GetPriorityClass(h));
  CloseHandle(h);
  EXPECT_TRUE(larkon::PauseOrResumeCommand(nullptr, ref));
  EXPECT_TRUE(PRM_IsProcessSuspended(child.Pid()));
  EXPECT_TRUE(larkon::PauseOrResumeCommand(nullptr, ref));  // no confirmation to resume
  EXPECT_FALSE(PRM_IsProcessSuspended(child.Pid()));
  EXPECT_EQ(std::vector<UINT>{IDD_CONFIRM_SUSPEND}, g_seen.dialogs);
  EXPECT_TRUE(larkon::TerminateProcessCommand(nullptr, ref));
  EXPECT_EQ(PRM_TERMINATE_EXIT_CODE, child.WaitExit(30000));
  EXPECT_TRUE(g_seen.warnings.empty());
}

TEST_F(ProcessActions, TheProgramDoesNotPauseItself) {
  EXPECT_FALSE(larkon::PauseOrResumeCommand(nullptr, Ref(GetCurrentProcessId())));
  ASSERT_EQ(1u, g_seen.warnings.size());
  EXPECT_EQ(L"|Larkspan cannot pause itself.|Pause Process", g_seen.warnings[0]);
  EXPECT_TRUE(g_seen.dialogs.empty());
}

TEST_F(ProcessActionsSpawn, TheFolderOfTheImageOpensOnItsOwn) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_action_idle"));
  ASSERT_TRUE(Listed(child.Pid()));
  larkon::PROCESSREF ref = larkon::ProcessRefOf(&larkon::g_processList, child.Pid());
  EXPECT_TRUE(larkon::OpenFolderCommand(ref));
  std::wstring dir = testutil::SelfDir();
  dir.pop_back();  // without its backslash
  ASSERT_EQ(1u, g_seen.folders.size());
  EXPECT_EQ(0, _wcsicmp(dir.c_str(), g_seen.folders[0].c_str())) << g_seen.folders[0].c_str();
  ref.created += 1;  // another process by now: nothing opens
  EXPECT_FALSE(larkon::OpenFolderCommand(ref));
  EXPECT_EQ(1u, g_seen.folders.size());
}

// ---- system commands: asked first, never forced, never carried out by a test ----------

TEST_F(ProcessActions, SystemCommandsAskFirstAndSayWhenTheyFail) {
  struct Case {
    UINT command;
    const wchar_t* question;
    UINT flags;
  } cases[] = {
      {IDM_POWEROFF, L"Are you sure you want to power off the computer?", EWX_SHUTDOWN | EWX_POWEROFF},
      {IDM_REBOOT, L"Are you sure you want to reboot the computer?", EWX_SHUTDOWN | EWX_REBOOT},
      {IDM_LOGOFF, L"Are you sure you want to log off?", EWX_LOGOFF},
  };
  const std::wstring tail = std::wstring(L"|") + quarl::GetAppName() + L"|" + std::to_wstring(MB_YESNO | MB_ICONWARNING);
  for (const Case& c : cases) {
    g_seen = SEEN{};
    g_seen.answer = IDNO;
    EXPECT_FALSE(larkon::SystemCommand(nullptr, c.command));
    EXPECT_EQ(std::vector<std::wstring>{c.question + tail}, g_seen.questions);
    EXPECT_TRUE(g_seen.exits.empty());
    g_seen.answer = IDYES;
    g_seen.exitResult = TRUE;
    EXPECT_TRUE(larkon::SystemCommand(nullptr, c.command));
    EXPECT_EQ(std::vector<UINT>{c.flags}, g_seen.exits);
    EXPECT_FALSE(g_seen.exits[0] & EWX_FORCE);
    EXPECT_TRUE(g_seen.warnings.empty());
    // A refusal of the system is said, with its own words.
    g_seen.exitResult = FALSE;
    EXPECT_FALSE(larkon::SystemCommand(nullptr, c.command));
    ASSERT_EQ(1u, g_seen.warnings.size());
    wchar_t system[256] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_PRIVILEGE_NOT_HELD, 0,
                   system, 256, nullptr);
    EXPECT_EQ(std::wstring(L"|") + system + L"|" + quarl::GetAppName(), g_seen.warnings[0]);
  }
}

// ---- windows of a process -------------------------------------------------------------

struct FRONTRUN {
  DWORD pid;
  ULONGLONG created;
  bool close;
};
DWORD WINAPI ActOnWindow(LPVOID p) {
  auto run = static_cast<FRONTRUN*>(p);
  const larkon::PROCESSREF ref = {run->pid, run->created};
  if (run->close)
    larkon::CloseProcessWindow(nullptr, ref, nullptr);
  else
    larkon::BringProcessToFront(nullptr, ref, nullptr);
  return 0;
}

TEST_F(ProcessActionsSpawn, APausedProcessesWindowIsBroughtToFrontAndClosedWithoutWaitingForIt) {
  testutil::Child child;
  ASSERT_TRUE(StartReady(child, L"larkon_windows", L"1"));
  const std::vector<larkon::PROCESSWINDOW> windows = larkon::CollectProcessWindows(child.Pid());
  ASSERT_EQ(1u, windows.size());
  EXPECT_EQ(L"Child & window 1", windows[0].title);
  ShowWindow(windows[0].window, SW_MINIMIZE);
  {
    PAUSE pause(child.Pid());
    ASSERT_NE(0u, pause.pid);
    for (bool close : {false, true}) {
      FRONTRUN run = {child.Pid(), Ref(child.Pid()).created, close};
      HANDLE thread = CreateThread(nullptr, 0, ActOnWindow, &run, 0, nullptr);
      // A call that waits for the paused thread would not return until the resume.
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 1000)) << (close ? "close" : "front");
      CloseHandle(thread);  // (a hung one ends at the resume below)
    }
    EXPECT_TRUE(g_seen.menus.empty());  // one window: no menu
  }
  // Resumed, the child handles what it was asked: restored, then closed (which ends it).
  EXPECT_EQ(0u, child.WaitExit(30000));
}

TEST_F(ProcessActionsSpawn, SeveralWindowsGiveAMenuOfTheirTitlesAndNoneTheDisabledLine) {
  testutil::Child two, none;
  ASSERT_TRUE(StartReady(two, L"larkon_windows", L"2"));
  ASSERT_TRUE(StartReady(none, L"larkon_windows", L"0"));
  g_seen.menuChoice = 2;  // the second title
  larkon::CloseProcessWindow(nullptr, Ref(two.Pid()), nullptr);
  ASSERT_EQ(1u, g_seen.menus.size());
  // Topmost first; an "&" in a title stays an "&".
  EXPECT_TRUE(g_seen.menus[0] == L"1 Child && window 2|2 Child && window 1" ||
              g_seen.menus[0] == L"1 Child && window 1|2 Child && window 2")
      << g_seen.menus[0].c_str();
  g_seen.menuChoice = 1;
  larkon::BringProcessToFront(nullptr, Ref(none.Pid()), nullptr);
  ASSERT_EQ(2u, g_seen.menus.size());
  EXPECT_EQ(L"1 This process has no open window [grey]", g_seen.menus[1]);
  // The chosen window closed, and the child with it.
  EXPECT_EQ(0u, two.WaitExit(30000));
  // A window of another process is never acted on, even when chosen.
  EXPECT_FALSE(larkon::IsWindowOfProcess(GetDesktopWindow(), none.Pid()));
}

// ---- the confirmations ----------------------------------------------------------------

struct CONFIRMRUN {
  UINT dialog;
  DWORD pid;
};
INT_PTR RunConfirm(void* p) {
  auto run = static_cast<CONFIRMRUN*>(p);
  return larkon::ConfirmProcessCommand(nullptr, run->dialog, run->pid);
}

TEST_F(ProcessActionsSpawn, TheConfirmationsShowTheProcessOrSayItIsUnknown) {
  larkon::SetShellUiEnv(nullptr);  // the real dialogs
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_action_idle"));
  ASSERT_TRUE(Listed(child.Pid()));
  larkon::g_processList.HoldPasses();
  const std::wstring name =
      larkon::g_processList.GetItemDisplayName(larkon::g_processList.GetItemByPID(child.Pid()));
  larkon::g_processList.ReleasePasses();
  struct Case {
    WORD language;
    UINT dialog;
    bool listed;
    const wchar_t* caption;
    UINT answer;
  } cases[] = {
      {1033, IDD_CONFIRM_TERMINATE, true, L"Terminate Process", IDOK},
      {1033, IDD_CONFIRM_SUSPEND, false, L"Suspend Process", IDCANCEL},
      {1033, IDD_CONFIRM_PAGE_OUT, true, L"Page Out Process", IDCANCEL},
      {1031, IDD_CONFIRM_TERMINATE, false, L"Prozess abbrechen", IDOK},
      {1031, IDD_CONFIRM_SUSPEND, true, L"Prozess anhalten", IDOK},
      {1031, IDD_CONFIRM_PAGE_OUT, false, L"Prozess auslagern", IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.dialog));
    ReloadLanguage(c.language);
    CONFIRMRUN run = {c.dialog, c.listed ? child.Pid() : 999999};
    testutil::ModalRun modal(RunConfirm, &run);
    HWND dlg = modal.NextWindow();
    ASSERT_NE(nullptr, dlg);
    wchar_t text[256] = L"";
    GetWindowTextW(dlg, text, 256);
    EXPECT_STREQ(c.caption, text);
    GetDlgItemTextW(dlg, IDC_PANEL_NAME, text, 256);
    if (c.listed) {
      EXPECT_EQ(name, text);
      EXPECT_NE(nullptr, reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_GETICON, 0, 0)));
    } else {
      EXPECT_STREQ(c.language == 1033 ? L"Unknown Process (999999)" : L"Unbekannter Prozess (999999)", text);
    }
    EXPECT_EQ(reinterpret_cast<LRESULT>(quarl::hFontBold), SendDlgItemMessageW(dlg, IDC_PANEL_NAME, WM_GETFONT, 0, 0));
    GetDlgItemTextW(dlg, IDC_CONFIRM_TEXT, text, 256);
    EXPECT_GT(wcslen(text), 40u);
    PostMessageW(dlg, WM_COMMAND, c.answer, 0);
    EXPECT_EQ(c.answer == IDOK ? TRUE : FALSE, modal.Finish());
  }
}

// ---- notes ----------------------------------------------------------------------------

// A value of the notes key for this test only, put back as it was.
class Notes : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_notes_test", 1033);
    name_ = testutil::BitnessName(L"lk-notes-test-") + L".exe";
    other_ = testutil::BitnessName(L"lk-notes-other-") + L".exe";
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE, 0, 0, 200, 200, parent_, nullptr, nullptr, nullptr);
    SendMessageW(edit_, EM_SETLIMITTEXT, larkon::kNoteChars, 0);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    for (const std::wstring& n : {name_, other_}) larkon::WriteNote(n.c_str(), L"");
    ProgramFixture::TearDown();
  }
  std::wstring Stored(const std::wstring& name) {
    wchar_t buf[2048] = L"";
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, larkon::kNotesKey, name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
      return L"<none>";
    return buf;
  }
  void Type(const std::wstring& text) {
    SetWindowTextW(edit_, text.c_str());
    SendMessageW(edit_, EM_SETMODIFY, TRUE, 0);  // as typing leaves it
  }
  std::wstring EditText() {
    wchar_t buf[2048] = L"";
    GetWindowTextW(edit_, buf, 2048);
    return buf;
  }
  std::wstring name_, other_;
  HWND parent_ = nullptr, edit_ = nullptr;
};

TEST_F(Notes, RoundTripClearLimitAndValuesTheEditCannotHold) {
  // A note of 1,000 characters comes back whole.
  const std::wstring thousand(1000, L'n');
  larkon::LoadNoteIntoEdit(edit_, name_.c_str());
  Type(thousand);
  larkon::SaveEditedNote(edit_, name_.c_str());
  EXPECT_EQ(thousand, Stored(name_));
  larkon::LoadNoteIntoEdit(edit_, other_.c_str());
  EXPECT_EQ(L"", EditText());
  larkon::LoadNoteIntoEdit(edit_, name_.c_str());
  EXPECT_EQ(thousand, EditText());
  // Cleared, the value goes.
  Type(L"");
  larkon::SaveEditedNote(edit_, name_.c_str());
  EXPECT_EQ(L"<none>", Stored(name_));
  // The edit holds 1023 characters.
  EXPECT_EQ(LRESULT(larkon::kNoteChars), SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0));

  // Stored values the edit cannot hold whole: 1,024 characters without their
  // terminator, and 1,100 with it. A selection change saves nothing unless the
  // note was edited, so both survive.
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, larkon::kNotesKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const std::wstring unterminated(1024, L'u'), long1100(1100, L'l');
  RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated.data()), 1024 * 2);
  RegSetValueExW(key, other_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(long1100.c_str()), 1101 * 2);
  RegCloseKey(key);
  wchar_t read[1024];
  EXPECT_TRUE(larkon::ReadNote(name_.c_str(), read, 1024));
  EXPECT_EQ(1023u, wcslen(read));  // terminated, cut to the buffer
  larkon::LoadNoteIntoEdit(edit_, name_.c_str());
  EXPECT_EQ(std::wstring(1023, L'u'), EditText());
  larkon::SaveEditedNote(edit_, name_.c_str());  // the selection moves on
  larkon::LoadNoteIntoEdit(edit_, other_.c_str());
  EXPECT_EQ(std::wstring(1023, L'l'), EditText());
  larkon::SaveEditedNote(edit_, other_.c_str());
  larkon::LoadNoteIntoEdit(edit_, name_.c_str());
  EXPECT_EQ(unterminated, Stored(name_).substr(0, 1024));
  EXPECT_EQ(long1100, Stored(other_));
  // No name (nothing selected yet): nothing is stored, not the key's default value.
  Type(L"lost");
  larkon::SaveEditedNote(edit_, L"");
  EXPECT_EQ(L"<none>", Stored(L""));
}

// A note another window stored reaches an edit that shows the same image's
// note (names without regard to case, as the registry compares them), and
// only that one.
TEST_F(Notes, AStoredNoteReachesOnlyTheEditOfTheSameImage) {
  std::wstring upper = name_;
  CharUpperBuffW(upper.data(), DWORD(upper.size()));
  const struct {
    const char* what;
    std::wstring shown, stored;
    bool taken;
  } cases[] = {
      {"same image", name_, name_, true},
      {"same image, other case", name_, upper, true},
      {"other image", name_, other_, false},
      {"no image shown", L"", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type(L"typed here");
    larkon::TakeStoredNote(edit_, c.shown.c_str(), c.stored.c_str(), L"stored there");
    EXPECT_EQ(c.taken ? L"stored there" : L"typed here", EditText());
    EXPECT_EQ(c.taken ? FALSE : TRUE, BOOL(SendMessageW(edit_, EM_GETMODIFY, 0, 0)));
  }
}

// ---- the opener of inspection windows -----------------------------------------------------

struct OPENERRUN {
  HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND dialog = nullptr;
  BOOL result = FALSE;
  bool quitSeen = false;
  WPARAM quitCode = 0;
  ~OPENERRUN() { CloseHandle(shown); }
};

INT_PTR CALLBACK DummyInspection(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto run = reinterpret_cast<OPENERRUN*>(lp);
      run->dialog = dlg;
      SetEvent(run->shown);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, 0);
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI OpenAndQuit(LPVOID p) {
  auto run = static_cast<OPENERRUN*>(p);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  run->result = larkon::RunInspectionWindow(IDD_SHUTDOWN_WARNING, DummyInspection, reinterpret_cast<LPARAM>(run));
  // The quit that came meanwhile is in the queue again.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) run->quitSeen = true, run->quitCode = msg.wParam;
  return 0;
}

TEST_F(ProcessActions, AQuitDuringAnInspectionWindowClosesItAndIsPostedAgain) {
  OPENERRUN run;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, OpenAndQuit, &run, 0, &threadId);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.shown, 30000));
  PostThreadMessageW(threadId, WM_QUIT, 77, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
  EXPECT_TRUE(run.result);
  EXPECT_FALSE(IsWindow(run.dialog));
  EXPECT_TRUE(run.quitSeen);
  EXPECT_EQ(77u, run.quitCode);
}

}  // namespace
