// Finding a handle or module in every process: the search over a child that
// holds a named mutex and has a library loaded, its cancel, and the dialog
// with the main window it picks processes in.
#include "larkon/shell/finddialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/listextras.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/objectsearch.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

// Holds a mutex of the given name and the language fixture library, tells the
// test by the event "<name>_ready", and waits to be ended.
int HolderChild(const wchar_t* name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  HMODULE library = LoadLibraryW(testutil::BuildFilePath(L"dv_langfix.dll").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(name) + L"_ready").c_str());
  if (!mutex || !library || !ready) return 1;
  SetEvent(ready);
  CloseHandle(ready);  // its name holds the mutex's: only the mutex is left to find
  Sleep(INFINITE);  // ended by the test that started it
  return 0;
}
testutil::ChildRole holderRole(L"find_holder", HolderChild);

ULONGLONG CreationOf(HANDLE process) {
  FILETIME c, e, k, u;
  if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  return (ULONGLONG(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

// A started holder with a mutex name of its own.
struct Holder {
  testutil::Child child;
  std::wstring mutex;
  bool Start() {
    mutex = testutil::BitnessName(L"LkFindMutex") + L"_" + std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (mutex + L"_ready").c_str());
    const bool ok = ready && child.Start(L"find_holder", mutex.c_str()) && WaitForSingleObject(ready, 60000) == 0;
    if (ready) CloseHandle(ready);
    return ok;
  }
  larkon::SEARCHPROCESS Process() const { return {child.Pid(), CreationOf(child.Handle()), L"holder.exe"}; }
};

std::vector<larkon::FOUNDOBJECT> Search(const std::vector<larkon::SEARCHPROCESS>& processes, const wchar_t* text,
                                        BOOL* complete = nullptr) {
  std::vector<larkon::FOUNDOBJECT> found;
  larkon::OBJECTSEARCH_SINK sink = {&found,
                                    [](void* c, const larkon::FOUNDOBJECT& o) {
                                      static_cast<std::vector<larkon::FOUNDOBJECT>*>(c)->push_back(o);
                                    },
                                    nullptr};
  const BOOL done = larkon::SearchObjects(processes, text, nullptr, sink);
  if (complete) *complete = done;
  return found;
}

std::wstring Upper(std::wstring s) {
  CharUpperBuffW(s.data(), DWORD(s.size()));
  return s;
}

TEST(ObjectSearchSpawn, FindsTheChildsNamedMutexAndLoadedLibraryAndNothingOfAnotherProcess) {
  Holder holder;
  ASSERT_TRUE(holder.Start());
  const std::vector<larkon::SEARCHPROCESS> one = {holder.Process()};

  // The mutex, by part of its name in another case.
  std::vector<larkon::FOUNDOBJECT> found = Search(one, Upper(holder.mutex).c_str());
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(holder.child.Pid(), found[0].pid);
  EXPECT_FALSE(found[0].module);
  EXPECT_EQ(L"Mutant", found[0].type);
  EXPECT_NE(std::wstring::npos, found[0].name.find(holder.mutex)) << found[0].name.c_str();
  EXPECT_EQ(L"holder.exe", found[0].process);

  // The library, by its file name: a module with its full path.
  const std::wstring library = testutil::BuildFileName(L"dv_langfix.dll");
  found = Search(one, library.c_str());
  std::vector<larkon::FOUNDOBJECT> modules;
  for (const auto& f : found)
    if (f.module) modules.push_back(f);
  ASSERT_EQ(1u, modules.size());
  EXPECT_EQ(0, _wcsicmp(testutil::BuildFilePath(L"dv_langfix.dll").c_str(), modules[0].name.c_str()))
      << modules[0].name.c_str();
  EXPECT_TRUE(modules[0].type.empty());

  // The same ID with another creation time is another process: nothing of it counts.
  larkon::SEARCHPROCESS other = holder.Process();
  other.created += 10000000;
  EXPECT_TRUE(Search({other}, holder.mutex.c_str()).empty());
  EXPECT_TRUE(Search({other}, library.c_str()).empty());
  // An empty text finds nothing; an ended process neither.
  BOOL complete = FALSE;
  EXPECT_TRUE(Search(one, L"", &complete).empty());
  EXPECT_TRUE(complete);
  TerminateProcess(holder.child.Handle(), 1);
  holder.child.WaitExit(30000);
  EXPECT_TRUE(Search(one, holder.mutex.c_str()).empty());
}

// ---- the dialog with the main window -----------------------------------------------

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }

using testutil::OnWindowThread;
const auto Press = testutil::PressKeys;

HANDLE g_refreshed, g_opened, g_ended, g_started, g_cancelSent, g_frameReady;
HWND volatile g_dialog, g_frame;
BOOL volatile g_cancelled;
bool g_holdFirstProcess;

LRESULT CALLBACK MarkerSeen(int code, WPARAM wp, LPARAM lp) {
  auto msg = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && msg->message == WM_APP + 300 && msg->lParam == 0x4644) SetEvent(g_started);
  return CallNextHookEx(nullptr, code, wp, lp);
}

class FindDialogSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_find_test", 1033);
    quarl::SetCurrentLangID(1033);
    regOptions.SetOptionDWORD(L"UpdateInterval", 3000);
    for (HANDLE* e : {&g_refreshed, &g_opened, &g_ended, &g_started, &g_cancelSent, &g_frameReady})
      *e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_dialog = nullptr;
    g_frame = nullptr;
    g_holdFirstProcess = false;
    env_ = larkon::RealMainWindowEnv();
    env_.refreshed = [] { SetEvent(g_refreshed); };
    findSeams_.opened = [](HWND dlg) {
      g_dialog = dlg;
      SetEvent(g_opened);
    };
    findSeams_.searchEnded = [](HWND, BOOL cancelled) {
      g_cancelled = cancelled;
      SetEvent(g_ended);
    };
    larkon::SetFindDialogSeams(&findSeams_);
    searchSeams_.processDone = [](size_t index) {
      // The first process is done: the test cancels now, and the search goes
      // on only once the cancel has been given.
      if (!g_holdFirstProcess) return;
      if (index == 0) {
        SetEvent(g_started);
        WaitForSingleObject(g_cancelSent, 10000);
      } else {
        // A search that went on after its cancel would be slow to end.
        WaitForSingleObject(g_cancelSent, 2000);
      }
    };
    larkon::SetObjectSearchSeams(&searchSeams_);
    propSeams_.frameReady = [](HWND frame) {
      g_frame = frame;
      SetEvent(g_frameReady);
    };
    larkon::SetPropertiesSeams(&propSeams_);
  }
  void TearDown() override {
    if (g_dialog && IsWindow(g_dialog)) SendMessageW(g_dialog, WM_COMMAND, IDCANCEL, 0);
    larkon::ClosePropertiesWindows(10000);
    if (thread_) {
      if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDM_CLOSE, 0);
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, 60000));
      CloseHandle(thread_);
    }
    larkon::SetMainWindowEnv(nullptr);
    larkon::SetFindDialogSeams(nullptr);
    larkon::SetObjectSearchSeams(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    larkon::g_perfSource = nullptr;
    for (HANDLE e : {g_refreshed, g_opened, g_ended, g_started, g_cancelSent, g_frameReady}) CloseHandle(e);
    ProgramFixture::TearDown();
  }
  void Open() {
    larkon::InitProcessList();
    ASSERT_TRUE(larkon::SetUpSystemGraphs(&larkon::g_sysPerf, &larkon::g_cpuGraph, &larkon::g_memGraph));
    larkon::g_perfSource = kinetra::GetGlobalLoadGaugeSourcePtr();
    larkon::SetMainWindowEnv(&env_);
    ResetEvent(g_refreshed);
    thread_ = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread_);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 60000));
    dlg_ = larkon::g_mainWindow.window;
    ASSERT_TRUE(IsWindow(dlg_));
    list_ = GetDlgItem(dlg_, IDC_PROCESS_LIST);
  }
  // The dialog by the main window's command, as the menu gives it.
  void OpenDialog() {
    PostMessageW(dlg_, WM_COMMAND, IDM_FIND_OBJECT, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_opened, 30000));
    ASSERT_TRUE(IsWindow(g_dialog));
    EXPECT_EQ(g_dialog, larkon::FindDialogWindow());
  }
  // Every message posted to the dialog so far has been handled (they come in
  // order): a marker posted now has been seen.
  void DialogCaughtUp() {
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, MarkerSeen, nullptr, GetWindowThreadProcessId(g_dialog, nullptr));
    ResetEvent(g_started);
    PostMessageW(g_dialog, WM_APP + 300, 0, 0x4644);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_started, 10000));
    UnhookWindowsHookEx(hook);
    SendMessageW(g_dialog, WM_NULL, 0, 0);  // and the one seen is done
  }
  std::wstring Item(int id) {
    wchar_t text[256] = L"";
    GetDlgItemTextW(g_dialog, id, text, 256);
    return text;
  }
  std::wstring Cell(int row, int column) {
    wchar_t text[600] = L"";
    ListView_GetItemText(GetDlgItem(g_dialog, IDC_FIND_RESULTS), row, column, text, 600);
    return text;
  }
  int Rows() { return ListView_GetItemCount(GetDlgItem(g_dialog, IDC_FIND_RESULTS)); }
  void Search(const std::wstring& text) {
    SetDlgItemTextW(g_dialog, IDC_FIND_TEXT, text.c_str());
    ResetEvent(g_ended);
    SendMessageW(g_dialog, WM_COMMAND, IDC_FIND_START, 0);
  }
  // Double-clicks the row as the list tells its dialog.
  void DoubleClick(int row) {
    NMITEMACTIVATE click = {};
    click.hdr.hwndFrom = GetDlgItem(g_dialog, IDC_FIND_RESULTS);
    click.hdr.idFrom = IDC_FIND_RESULTS;
    click.hdr.code = NM_DBLCLK;
    click.iItem = row;
    SendMessageW(g_dialog, WM_NOTIFY, IDC_FIND_RESULTS, reinterpret_cast<LPARAM>(&click));
  }
  std::wstring SelectedPage() {
    HWND tree = GetDlgItem(g_frame, IDC_PROP_TREE);
    wchar_t text[128] = L"";
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = TreeView_GetSelection(tree);
    item.pszText = text;
    item.cchTextMax = 128;
    TreeView_GetItem(tree, &item);
    return text;
  }

  larkon::MAINWINDOW_ENV env_ = {};
  larkon::FINDDIALOG_SEAMS findSeams_ = {};
  larkon::OBJECTSEARCH_SEAMS searchSeams_ = {};
  larkon::PROPERTIES_SEAMS propSeams_ = {};
  HANDLE thread_ = nullptr;
  HWND dlg_ = nullptr, list_ = nullptr;
};

TEST_F(FindDialogSpawn, CtrlShiftFOpensItAndCancelEndsTheSearchAtTheNextProcess) {
  Open();
  // The Process menu offers it, and the keys open it from the main window.
  EXPECT_NE(UINT(-1), GetMenuState(GetMenu(dlg_), IDM_FIND_OBJECT, MF_BYCOMMAND));
  HWND list = list_;
  OnWindowThread(dlg_, [list] {
    SetForegroundWindow(GetParent(list));
    SetFocus(list);
  });
  Press({VK_CONTROL, VK_SHIFT, 'F'});
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_opened, 30000));
  ASSERT_TRUE(IsWindow(g_dialog));
  g_holdFirstProcess = true;
  Search(L"no object has this name at all");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_started, 30000));
  EXPECT_EQ(L"Cancel", Item(IDC_FIND_START));
  SendMessageW(g_dialog, WM_COMMAND, IDC_FIND_START, 0);  // the button now says Cancel
  SetEvent(g_cancelSent);
  // Ended within 200 ms of the cancel, and as cancelled.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_ended, 200));
  EXPECT_TRUE(g_cancelled);
  DialogCaughtUp();
  EXPECT_EQ(L"Cancelled: 0 found", Item(IDC_FIND_STATUS));
  EXPECT_EQ(L"Search", Item(IDC_FIND_START));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(g_dialog, IDC_FIND_TEXT)));

  // Closing the dialog while a search runs ends the search before the dialog.
  g_holdFirstProcess = false;
  Search(L"no object has this name at all");
  SendMessageW(g_dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_ended, 0));  // already ended: the close waited for it
}

TEST_F(FindDialogSpawn, FindsTheMutexAndTheLibraryAndADoubleClickOpensTheirPageFilterOrNot) {
  Holder holder;
  ASSERT_TRUE(holder.Start());
  Open();
  // The child is in the list before the search copies it.
  ResetEvent(g_refreshed);
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  for (int i = 0; i < 50 && larkon::FindProcessRow(list_, holder.child.Pid()) < 0; ++i)
    WaitForSingleObject(g_refreshed, 30000);
  ASSERT_GE(larkon::FindProcessRow(list_, holder.child.Pid()), 0);
  OpenDialog();

  Search(holder.mutex);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_ended, 60000));
  EXPECT_FALSE(g_cancelled);
  DialogCaughtUp();
  ASSERT_EQ(1, Rows()) << Cell(0, 3).c_str();
  EXPECT_EQ(std::to_wstring(holder.child.Pid()), Cell(0, 1));
  EXPECT_EQ(L"Mutant", Cell(0, 2));
  EXPECT_NE(std::wstring::npos, Cell(0, 3).find(holder.mutex));
  EXPECT_EQ(L"1 found in", Item(IDC_FIND_STATUS).substr(0, 10));

  // A filter hides the child: the pick clears it, selects the child and opens
  // its Handles page.
  HWND field = GetDlgItem(dlg_, IDC_SEARCH_FIELD);
  SetWindowTextW(field, L"no process is named like this");
  ASSERT_LT(larkon::FindProcessRow(list_, holder.child.Pid()), 0);
  DoubleClick(0);
  EXPECT_EQ(0, GetWindowTextLengthW(field));
  EXPECT_GE(larkon::FindProcessRow(list_, holder.child.Pid()), 0);
  EXPECT_EQ(holder.child.Pid(), larkon::FindSelectedProcess(&larkon::g_mainWindow));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_frameReady, 30000));
  EXPECT_EQ(L"Handles", SelectedPage());
  larkon::ClosePropertiesWindows(10000);

  // The library: a module row, whose pick opens the Modules page.
  const std::wstring library = testutil::BuildFileName(L"dv_langfix.dll");
  Search(library);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_ended, 60000));
  DialogCaughtUp();
  int moduleRow = -1;
  for (int r = 0; r < Rows(); ++r)
    if (Cell(r, 2) == L"Module" && Cell(r, 1) == std::to_wstring(holder.child.Pid())) moduleRow = r;
  ASSERT_GE(moduleRow, 0);
  EXPECT_EQ(0, _wcsicmp(testutil::BuildFilePath(L"dv_langfix.dll").c_str(), Cell(moduleRow, 3).c_str()));
  DoubleClick(moduleRow);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_frameReady, 30000));
  EXPECT_EQ(L"Modules", SelectedPage());

  // A second command brings the open dialog forward instead of another.
  ResetEvent(g_opened);
  SendMessageW(dlg_, WM_COMMAND, IDM_FIND_OBJECT, 0);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(g_opened, 0));
}

}  // namespace

