// The Imports page: the tree over crafted executable files (module order, the
// delay-loaded image, sorted functions, ordinals, whole long names copied), an
// empty tree for a process that is gone, and what the page releases.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "larkon/inspect/importsrules.h"
#include "larkon/inspect/importspage.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/fakesnapshot.h"
#include "tests/kinetra/pebuilder.h"
#include "tests/larkon/programfixture.h"

namespace {

constexpr DWORD kFakePid = 0x3FFF0108;

std::wstring g_path;
int g_loads;

BOOL FixturePath(DWORD, wchar_t* path, size_t cch) {
  wcsncpy(path, g_path.c_str(), cch - 1);
  path[cch - 1] = 0;
  return TRUE;
}

struct NODE {
  std::wstring text;
  int image;
  std::vector<NODE> children;
};

std::wstring ItemText(HWND tree, HTREEITEM item, int* image) {
  wchar_t text[600] = L"";
  TVITEMW tvi = {};
  tvi.mask = TVIF_TEXT | TVIF_IMAGE;
  tvi.hItem = item;
  tvi.pszText = text;
  tvi.cchTextMax = 600;
  TreeView_GetItem(tree, &tvi);
  if (image) *image = tvi.iImage;
  return text;
}

std::vector<NODE> Nodes(HWND tree) {
  std::vector<NODE> out;
  for (HTREEITEM m = TreeView_GetRoot(tree); m; m = TreeView_GetNextSibling(tree, m)) {
    NODE n;
    n.text = ItemText(tree, m, &n.image);
    for (HTREEITEM f = TreeView_GetChild(tree, m); f; f = TreeView_GetNextSibling(tree, f)) {
      NODE c;
      c.text = ItemText(tree, f, &c.image);
      n.children.push_back(c);
    }
    out.push_back(n);
  }
  return out;
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return L"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

class ImportsPage : public larkon_test::ProgramFixture {
 public:
  void SetUp() override {
    SetUpProgram(L"larkon_imports_test", 1033);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    g_loads = 0;
    seams_.imagePath = FixturePath;
    seams_.loaded = [](HWND) { ++g_loads; };
    larkon::SetImportsPageSeams(&seams_);
    propSeams_.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    larkon::SetPropertiesSeams(&propSeams_);
    scope_ = std::make_unique<fake::Scope>(&script_);
    fake::Snapshot s;
    fake::Proc p{kFakePid, 4, L"lk-imports.exe"};
    p.createTime = 100;
    s.Add(p);
    script_.Load(s);
    larkon::InitProcessList();
    larkon::g_processList.Update();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    file_ = std::wstring(temp) + testutil::BitnessName(L"lk-imports-") + L".exe";
    g_path = file_;
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(parent_, SW_SHOWNOACTIVATE);
    record_.module = quarl::GetStoredInstance();
    record_.processList = &larkon::g_processList;
    record_.pid = kFakePid;
    record_.created = 100;
    imports_ = new larkon::_IMPORTSPAGE{};
    imports_->window = &record_;
    record_.importsPage = imports_;
  }
  void TearDown() override {
    if (page_ && IsWindow(page_)) DestroyWindow(page_);
    DestroyWindow(parent_);
    delete imports_;
    larkon::SetImportsPageSeams(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    scope_.reset();
    larkon::g_processList.Update();
    DeleteFileW(file_.c_str());
    ProgramFixture::TearDown();
  }
  void Write(const std::vector<BYTE>& bytes) {
    HANDLE f = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(f);
  }
  HWND Open() {
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_IMPORTS, parent_, larkon::ImportsPageProc,
                                                 reinterpret_cast<LPARAM>(&record_));
    if (page_) ShowWindow(page_, SW_SHOW);
    return page_;
  }
  HWND Tree() { return GetDlgItem(page_, IDC_IMPORTS_TREE); }

  larkon::IMPORTSPAGE_SEAMS seams_ = {};
  larkon::PROPERTIES_SEAMS propSeams_ = {};
  fake::Script script_;
  std::unique_ptr<fake::Scope> scope_;
  larkon::_PROPERTIESWINDOW record_ = {};
  larkon::_IMPORTSPAGE* imports_ = nullptr;
  std::wstring file_;
  HWND parent_ = nullptr;
  HWND page_ = nullptr;
};

testutil::PEMODULE Module(const char* dll, std::vector<testutil::PEIMPORT> imports, bool delay = false) {
  testutil::PEMODULE m;
  m.dll = dll;
  m.imports = std::move(imports);
  m.delay = delay;
  return m;
}

TEST_F(ImportsPage, TreeShowsModulesInTableOrderAndFunctionsSorted) {
  testutil::PESPEC spec;
  spec.wide = sizeof(void*) == 8;
  spec.modules.push_back(Module("zlast.dll", {{"Zeta"}, {"alpha"}, {"", 17}, {"?Foo@Bar@@QAEHH@Z"}, {"Alpha"}}));
  spec.modules.push_back(Module("afirst.dll", {{"b"}, {"B"}}));
  spec.modules.push_back(Module("late.dll", {{"Late"}}, true));
  Write(testutil::BuildPE(spec).bytes);
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(1, g_loads);
  std::vector<NODE> nodes = Nodes(Tree());
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(L"zlast.dll", nodes[0].text);
  EXPECT_EQ(larkon::kImportImageModule, nodes[0].image);
  EXPECT_EQ(L"afirst.dll", nodes[1].text);
  EXPECT_EQ(L"late.dll", nodes[2].text);
  EXPECT_EQ(larkon::kImportImageDelayed, nodes[2].image);
  std::vector<std::wstring> functions;
  for (const NODE& c : nodes[0].children) {
    functions.push_back(c.text);
    EXPECT_EQ(larkon::kImportImageFunction, c.image);
  }
  // Sorted by the short function name; shown with the long undecorated form.
  EXPECT_EQ((std::vector<std::wstring>{L"(Ordinal 17)", L"alpha", L"Alpha", L"Bar::Foo(int)", L"Zeta"}), functions);
  ASSERT_EQ(2u, nodes[1].children.size());
  EXPECT_EQ(L"b", nodes[1].children[0].text);
  // Shown again, the page keeps its tree and does not read the file again.
  ShowWindow(page_, SW_HIDE);
  ShowWindow(page_, SW_SHOW);
  EXPECT_EQ(1, g_loads);
  EXPECT_EQ(3u, Nodes(Tree()).size());
}

TEST_F(ImportsPage, CopyPutsTheWholeSelectedNameOnTheClipboard) {
  // A name longer than 255 characters (a long template name as the file holds it).
  const std::string longName(300, 'n');
  testutil::PESPEC spec;
  spec.wide = sizeof(void*) == 8;
  spec.modules.push_back(Module("long.dll", {{longName}, {"short"}}));
  Write(testutil::BuildPE(spec).bytes);
  ASSERT_NE(nullptr, Open());
  HWND tree = Tree();
  HTREEITEM module = TreeView_GetRoot(tree);
  ASSERT_NE(nullptr, module);
  HTREEITEM first = TreeView_GetChild(tree, module);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(std::wstring(300, L'n'), ItemText(tree, first, nullptr));
  TreeView_SelectItem(tree, first);
  SendMessageW(page_, WM_COMMAND, 257, 0);
  EXPECT_EQ(std::wstring(300, L'n'), ClipboardText(page_));
  TreeView_SelectItem(tree, module);
  SendMessageW(page_, WM_COMMAND, 257, 0);
  EXPECT_EQ(L"long.dll", ClipboardText(page_));
}

TEST_F(ImportsPage, GoneProcessOrUnreadableFileGiveAnEmptyTree) {
  testutil::PESPEC spec;
  spec.modules.push_back(Module("x.dll", {{"X"}}));
  Write(testutil::BuildPE(spec).bytes);
  struct {
    const char* what;
    DWORD pid;
    ULONGLONG created;
    const wchar_t* path;
  } const cases[] = {
      {"another creation time", kFakePid, 99, nullptr},
      {"not in the list", kFakePid + 4, 100, nullptr},
      {"file missing", kFakePid, 100, L"C:\\no such folder\\none.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_.pid = c.pid;
    record_.created = c.created;
    g_path = c.path ? c.path : file_;
    imports_->loaded = FALSE;
    ASSERT_NE(nullptr, Open());
    EXPECT_EQ(nullptr, TreeView_GetRoot(Tree()));
    DestroyWindow(page_);
  }
}

TEST_F(ImportsPage, ClosingReleasesTheImageListAndTheRecordsList) {
  testutil::PESPEC spec;
  spec.wide = sizeof(void*) == 8;
  spec.modules.push_back(Module("x.dll", {{"X"}}));
  Write(testutil::BuildPE(spec).bytes);
  for (int cycle = 0; cycle < 20; ++cycle) {
    imports_->loaded = FALSE;
    ASSERT_NE(nullptr, Open());
    HIMAGELIST normal = TreeView_GetImageList(Tree(), TVSIL_NORMAL);
    ASSERT_NE(nullptr, normal);
    EXPECT_EQ(normal, TreeView_GetImageList(Tree(), TVSIL_STATE));
    EXPECT_EQ(3, ImageList_GetImageCount(normal));
    DestroyWindow(page_);
    EXPECT_EQ(0, ImageList_GetImageCount(normal)) << "cycle " << cycle;
  }
}

TEST_F(ImportsPage, WithoutItsRecordThePageEndsThroughItsParent) {
  HWND page = larkon::g_langModule.LoadDialogParam(IDD_PROP_IMPORTS, parent_, larkon::ImportsPageProc, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, parent_, larkon::WM_PAGE_ENDED, larkon::WM_PAGE_ENDED, PM_REMOVE));
  EXPECT_EQ(reinterpret_cast<WPARAM>(page), msg.wParam);
  if (page) {
    ShowWindow(page, SW_SHOW);
    EXPECT_EQ(0, g_loads);
    DestroyWindow(page);
  }
}

}  // namespace

// ---- for looking at the pages ----------------------------------------------------------

namespace {

HWND g_frame;
HANDLE g_frameReady;

BOOL CALLBACK ExpandImports(HWND child, LPARAM) {
  // The pages are the frame's direct children; the Imports page's tree is its own.
  HWND tree = GetDlgItem(child, IDC_IMPORTS_TREE);
  wchar_t cls[64] = L"";
  if (!tree || GetParent(child) != g_frame || !GetClassNameW(tree, cls, 64) || lstrcmpiW(cls, WC_TREEVIEWW)) return TRUE;
  int n = 0;
  for (HTREEITEM m = TreeView_GetRoot(tree); m && n < 2; m = TreeView_GetNextSibling(tree, m), ++n)
    TreeView_Expand(tree, m, TVE_EXPAND);
  if (HTREEITEM first = TreeView_GetRoot(tree)) {
    TreeView_SelectItem(tree, first);
    TreeView_EnsureVisible(tree, first);
  }
  return TRUE;
}

BOOL CALLBACK SelectModule(HWND child, LPARAM) {
  if (GetParent(child) != g_frame || !GetDlgItem(child, IDC_MODULES_NAME)) return TRUE;
  HWND list = GetDlgItem(child, IDC_MODULES_LIST);
  ListView_SetItemState(list, 4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  return TRUE;
}

class ImportsShown : public larkon_test::ProgramFixture {};

// Not a check: opens a properties window on this test's own process and shows
// the page whose tree label LK_SHOW_PAGE names (the Imports page's first two
// modules opened), for LK_SHOW_PAGE_MS, in LK_SHOW_PAGE_LANG (1031 or 1033).
TEST_F(ImportsShown, DISABLED_ShowForScreenshot) {
  wchar_t buf[300] = L"";
  SetUpProgram(L"larkon_imports_shot",
               GetEnvironmentVariableW(L"LK_SHOW_PAGE_LANG", buf, 32) ? WORD(_wtoi(buf)) : 1033);
  larkon::InitProcessList();
  larkon::g_processList.Update();
  g_frameReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  larkon::PROPERTIES_SEAMS seams = {};
  seams.frameReady = [](HWND frame) {
    g_frame = frame;
    SetEvent(g_frameReady);
  };
  larkon::SetPropertiesSeams(&seams);
  ASSERT_TRUE(larkon::OpenProcessProperties(GetCurrentProcessId(), 0, nullptr, nullptr));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_frameReady, 20000));
  HWND tree = GetDlgItem(g_frame, IDC_PROP_TREE);
  const std::wstring wanted = GetEnvironmentVariableW(L"LK_SHOW_PAGE", buf, 64) ? buf : L"Imports";
  for (HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree)); item;
       item = TreeView_GetNextSibling(tree, item)) {
    wchar_t label[64] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = label;
    tv.cchTextMax = 64;
    TreeView_GetItem(tree, &tv);
    if (wanted == label) TreeView_SelectItem(tree, item);
  }
  EnumChildWindows(g_frame, ExpandImports, 0);
  const DWORD ms = GetEnvironmentVariableW(L"LK_SHOW_PAGE_MS", buf, 32) ? DWORD(_wtoi(buf)) : 3000;
  const DWORD start = GetTickCount();
  bool selected = false;
  while (GetTickCount() - start < ms) {
    // The Modules page's list is filled half a second after the window opens.
    if (!selected && GetTickCount() - start > 1500) {
      EnumChildWindows(g_frame, SelectModule, 0);
      selected = true;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  EXPECT_TRUE(larkon::ClosePropertiesWindows(10000));
  larkon::SetPropertiesSeams(nullptr);
  CloseHandle(g_frameReady);
}

}  // namespace
