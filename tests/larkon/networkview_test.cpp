// The network endpoints window and page over fake endpoint tables fed through
// the network library's seam (owner PIDs are always 0 under Wine), and the
// address texts as a table.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/imports.h"
#include "larkon/inspect/networkrules.h"
#include "larkon/inspect/networkview.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "linkgauge/lgseams.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"
#include "tests/linkgauge/faketables.h"

namespace {

using namespace lgfake;

LG_ENDPOINT Endpoint(DWORD protocol, DWORD local, DWORD lport, DWORD remote, DWORD rport) {
  LG_ENDPOINT e = {};
  e.protocol = protocol;
  e.localAddress = local;
  e.localPort = lport;
  e.remoteAddress = remote;
  e.remotePort = rport;
  return e;
}

TEST(NetworkTexts, AddressesAndHostColumns) {
  LG_ENDPOINT tcp = Endpoint(0, Ip(192, 168, 1, 200), 50000, Ip(10, 0, 0, 1), 80);
  LG_ENDPOINT udp = Endpoint(16, Ip(0, 0, 0, 0), 53, 0, 0);
  LG_ENDPOINT tcp6 = Endpoint(1, 0, 443, 0, 50001);
  tcp6.localAddress6[0] = 0xFE;
  tcp6.localAddress6[1] = 0x80;
  tcp6.localAddress6[15] = 1;
  tcp6.remoteAddress6[0] = 0x20;
  tcp6.remoteAddress6[1] = 0x01;
  tcp6.remoteAddress6[2] = 0x0D;
  tcp6.remoteAddress6[3] = 0xB8;
  tcp6.remoteAddress6[14] = 0xAB;
  tcp6.remoteAddress6[15] = 0xCD;
  LG_ENDPOINT udp6 = Endpoint(17, 0, 5353, 0, 0);
  LG_ENDPOINT named = tcp;
  wcscpy(named.localName, L"me.example");
  wcscpy(named.remoteName, L"peer.example");
  struct Case {
    const LG_ENDPOINT* e;
    BOOL remote;
    larkon::ENDPOINTVIEW view;
    BOOL names;
    const wchar_t* text;
  } cases[] = {
      {&tcp, FALSE, larkon::ENDPOINTVIEW::Page, TRUE, L"192.168.1.200:50000"},
      {&tcp, TRUE, larkon::ENDPOINTVIEW::Window, TRUE, L"10.0.0.1:80"},
      {&udp, TRUE, larkon::ENDPOINTVIEW::Page, TRUE, L"*"},
      {&udp, TRUE, larkon::ENDPOINTVIEW::Window, TRUE, L""},
      {&udp6, TRUE, larkon::ENDPOINTVIEW::Window, TRUE, L""},
      {&udp6, FALSE, larkon::ENDPOINTVIEW::Window, TRUE, L"[0:0:0:0:0:0:0:0]:5353"},
      {&tcp6, FALSE, larkon::ENDPOINTVIEW::Window, TRUE, L"[FE80:0:0:0:0:0:0:1]:443"},
      {&tcp6, FALSE, larkon::ENDPOINTVIEW::Page, TRUE, L"[FE80:0:0:0:0:0:0:1]:443"},
      {&tcp6, TRUE, larkon::ENDPOINTVIEW::Page, TRUE, L"[2001:DB8:0:0:0:0:0:ABCD]:50001"},
      {&named, FALSE, larkon::ENDPOINTVIEW::Page, TRUE, L"me.example:50000"},
      {&named, TRUE, larkon::ENDPOINTVIEW::Window, TRUE, L"peer.example:80"},
      {&named, TRUE, larkon::ENDPOINTVIEW::Page, FALSE, L"10.0.0.1:80"},
  };
  for (const Case& c : cases) {
    wchar_t text[128];
    larkon::EndpointHostText(*c.e, c.remote, c.view, c.names, text, 128);
    EXPECT_STREQ(c.text, text) << c.e->protocol << (c.remote ? " remote" : " local");
  }
  // The creation time: today with milliseconds, another day with the date.
  const SYSTEMTIME today = {2026, 12, 0, 13, 9, 5, 7, 42};
  SYSTEMTIME t = today;
  wchar_t text[128];
  larkon::EndpointTimeText(t, today, L"Today, %.2d:%.2d:%.2d.%.3d", L"%.2d/%.2d/%.4d %.2d:%.2d:%.2d", text, 128);
  EXPECT_STREQ(L"Today, 09:05:07.042", text);
  t.wDay = 12;
  larkon::EndpointTimeText(t, today, L"Today, %.2d:%.2d:%.2d.%.3d", L"%.2d/%.2d/%.4d %.2d:%.2d:%.2d", text, 128);
  EXPECT_STREQ(L"12/12/2026 09:05:07", text);
}

// ---- the window and the page ---------------------------------------------------------

struct Ticks {
  std::atomic<int> count{0};
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~Ticks() { CloseHandle(event); }
};
Ticks* g_ticks;
void Ticked(HWND, int) {
  ++g_ticks->count;
  SetEvent(g_ticks->event);
}

std::atomic<int> g_lookups;
BOOL CountingLookup(int, const BYTE*, wchar_t*, size_t) {
  ++g_lookups;
  return FALSE;
}

UINT g_menuAnswer;
UINT FakeTrackMenu(HMENU, UINT, int, int, HWND) { return g_menuAnswer; }

class NetworkViews : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_network_test", 1033);
    g_tables = &tables_;
    g_ticks = &ticks_;
    const LG_TABLEFUNCTIONS fns = {FakeTcp, FakeUdp};
    LG_SetTableFunctions(&fns);
    LG_ForgetNames();
    seams_.pageTicked = Ticked;
    larkon::SetPropertiesSeams(&seams_);
    ui_ = larkon::RealShellUiEnv();
    ui_.trackMenu = FakeTrackMenu;
    larkon::SetShellUiEnv(&ui_);
    pid_ = GetCurrentProcessId();
  }
  void TearDown() override {
    if (run_) Close();
    if (host_) DestroyWindow(host_);
    LG_WaitForLookups(10000);
    LG_SetNameLookup(nullptr);
    LG_SetTableFunctions(nullptr);
    LG_ForgetNames();
    larkon::SetPropertiesSeams(nullptr);
    larkon::SetShellUiEnv(nullptr);
    g_tables = nullptr;
    ProgramFixture::TearDown();
  }
  static INT_PTR ShowWindowOf(void* record) {
    return larkon::g_langModule.ShowDialogParam(IDD_NETWORK_WINDOW, nullptr, larkon::NetworkWindowProc,
                                                reinterpret_cast<LPARAM>(record));
  }
  void OpenWindow(ULONGLONG created = 0) {
    record_ = {pid_, created, nullptr};
    run_ = std::make_unique<testutil::ModalRun>(ShowWindowOf, &record_);
    dlg_ = run_->NextWindow();
    ASSERT_NE(nullptr, dlg_);
    list_ = GetDlgItem(dlg_, IDC_NET_LIST);
  }
  void Close() {
    PostMessageW(dlg_, WM_COMMAND, IDOK, 0);
    run_->Finish();
    run_.reset();
  }
  // Waits for `more` further ticks of the window.
  bool Tick(int more = 1) {
    const int target = ticks_.count + more;
    while (ticks_.count < target)
      if (WaitForSingleObject(ticks_.event, 20000) != WAIT_OBJECT_0) return false;
    return true;
  }
  HWND OpenPage(bool ended = false) {
    host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    props_ = {};
    props_.pid = pid_;
    props_.ended = ended;
    dlg_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_NETWORK, host_, larkon::NetworkPageProc,
                                                reinterpret_cast<LPARAM>(&props_));
    list_ = GetDlgItem(dlg_, IDC_NET_LIST);
    return dlg_;
  }
  std::vector<std::vector<std::wstring>> Rows() const {
    std::vector<std::vector<std::wstring>> rows;
    const int n = ListView_GetItemCount(list_);
    for (int r = 0; r < n; ++r) {
      std::vector<std::wstring> row;
      for (int c = 0; c < 4; ++c) {
        wchar_t text[300] = L"";
        ListView_GetItemText(list_, r, c, text, 300);
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::wstring Text(int id) const {
    wchar_t text[300] = L"";
    GetDlgItemTextW(dlg_, id, text, 300);
    return text;
  }
  bool Visible(int id) const { return (GetWindowLongW(GetDlgItem(dlg_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  void FourProtocols() {
    ENDPOINTROW six = Six(linkgauge::kProtocolTcp6, pid_, 1, 443, 5);
    six.local6[0] = 0xFE;
    six.local6[1] = 0x80;
    tables_.rows = {
        Tcp(pid_, Ip(192, 168, 1, 200), 50000, Ip(10, 0, 0, 1), 80, 5, 1),
        Udp(pid_, Ip(0, 0, 0, 0), 53),
        six,
        Six(linkgauge::kProtocolUdp6, pid_, 1, 5353),
        Tcp(pid_ + 4, Ip(10, 0, 0, 9), 1, Ip(10, 0, 0, 8), 2, 5),  // another process
    };
  }

  Tables tables_;
  Ticks ticks_;
  larkon::PROPERTIES_SEAMS seams_ = {};
  larkon::SHELLUI_ENV ui_ = {};
  DWORD pid_ = 0;
  larkon::NETWORKWINDOWRECORD record_ = {};
  std::unique_ptr<testutil::ModalRun> run_;
  HWND dlg_ = nullptr, list_ = nullptr, host_ = nullptr;
  larkon::_PROPERTIESWINDOW props_ = {};
};

TEST_F(NetworkViews, TheWindowFollowsTheEndpointsAndShowsTheSelected) {
  FourProtocols();
  LG_SetNameLookup(CountingLookup);
  OpenWindow();
  ASSERT_TRUE(Tick());
  EXPECT_EQ(L"Network Endpoints for Process " + std::to_wstring(pid_), [&] {
    wchar_t t[128] = L"";
    GetWindowTextW(dlg_, t, 128);
    return std::wstring(t);
  }());
  // The list reads UDPv6, UDP, TCPv6, TCP; each new row comes at the top.
  const std::vector<std::vector<std::wstring>> expected = {
      {L"TCP", L"192.168.1.200:50000", L"10.0.0.1:80", L"ESTABLISHED"},
      {L"Unknown", L"[FE80:0:0:0:0:0:0:1]:443", L"[0:0:0:0:0:0:0:0]:0", L"ESTABLISHED"},
      {L"UDP", L"0.0.0.0:53", L"", L""},
      {L"Unknown", L"[2001:0:0:0:0:0:0:1]:5353", L"", L""},
  };
  EXPECT_EQ(expected, Rows());
  // The first row is selected and described, with its creation time.
  EXPECT_EQ(L"TCP Endpoint", Text(IDC_NET_KIND));
  EXPECT_EQ(L"192.168.1.200", Text(IDC_NET_LOCALADDR));
  EXPECT_EQ(L"10.0.0.1", Text(IDC_NET_REMOTEADDR));
  EXPECT_EQ(L"80", Text(IDC_NET_REMOTEPORT));
  EXPECT_TRUE(Visible(IDC_NET_REMOTEADDR));
  EXPECT_TRUE(Visible(IDC_NET_CREATED));
  EXPECT_NE(std::wstring::npos, Text(IDC_NET_CREATED).find(L"1601"));
  // A UDP endpoint over IPv6 has no remote side, and this one no creation time.
  ListView_SetItemState(list_, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(L"UDP Endpoint", Text(IDC_NET_KIND));
  EXPECT_EQ(L"[2001:0:0:0:0:0:0:1]", Text(IDC_NET_LOCALADDR));
  EXPECT_EQ(L"5353", Text(IDC_NET_LOCALPORT));
  EXPECT_FALSE(Visible(IDC_NET_REMOTEADDR));
  EXPECT_FALSE(Visible(IDC_NET_REMOTEPORT));
  EXPECT_FALSE(Visible(IDC_NET_CREATED));
  // The selected endpoint closes: its row goes at the next tick and the
  // details follow the new selection.
  tables_.rows.erase(tables_.rows.begin() + 3);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(3u, Rows().size());
  EXPECT_EQ(L"TCP Endpoint", Text(IDC_NET_KIND));
  // All gone: the message, every other detail hidden.
  tables_.rows.clear();
  ASSERT_TRUE(Tick());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(L"This process has no open network connections.", Text(IDC_NET_KIND));
  for (int id : {IDC_NET_LOCALADDR, IDC_NET_LOCALPORT, IDC_NET_REMOTEADDR, IDC_NET_CREATED})
    EXPECT_FALSE(Visible(id)) << id;
  // The window never asks for names.
  EXPECT_EQ(0, g_lookups.load());
}

TEST_F(NetworkViews, AWindowForAnotherProcessUnderTheIdShowsNothing) {
  FourProtocols();
  OpenWindow(1);  // a creation time the running process does not have
  ASSERT_TRUE(Tick());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(L"This process has no open network connections.", Text(IDC_NET_KIND));
  const int calls = tables_.calls;
  ASSERT_TRUE(Tick(2));
  EXPECT_EQ(calls, tables_.calls);  // nothing asked any more
}

TEST_F(NetworkViews, ThePageShowsNamesOnlyWhenAskedAndCopiesWhatItShows) {
  FourProtocols();
  tables_.rows.push_back(Tcp(pid_, Ip(127, 0, 0, 1), 8080, Ip(127, 0, 0, 1), 50123, 5));
  HWND page = OpenPage();
  ASSERT_NE(nullptr, page);
  SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  std::vector<std::vector<std::wstring>> rows = Rows();
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ((std::vector<std::wstring>{L"TCPV6", L"[FE80:0:0:0:0:0:0:1]:443", L"[0:0:0:0:0:0:0:0]:0", L"ESTABLISHED"}),
            rows[2]);
  EXPECT_EQ((std::vector<std::wstring>{L"UDP", L"0.0.0.0:53", L"*", L""}), rows[3]);
  EXPECT_EQ((std::vector<std::wstring>{L"UDPV6", L"[2001:0:0:0:0:0:0:1]:5353", L"*", L""}), rows[4]);
  // The real lookup names 127.0.0.1 once it has answered (a few lookups at a
  // time: it may take a pass or two to be asked).
  for (int pass = 0; pass < 5 && Rows()[0][1] != L"localhost:8080"; ++pass) {
    ASSERT_TRUE(LG_WaitForLookups(10000));
    SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  }
  rows = Rows();
  EXPECT_EQ(L"localhost:8080", rows[0][1]);
  EXPECT_EQ(L"localhost:50123", rows[0][2]);

  // Copy puts the column's text on the clipboard, as shown.
  ListView_SetItemState(list_, 0, LVIS_SELECTED, LVIS_SELECTED);
  NMHDR click = {list_, UINT_PTR(IDC_NET_LIST), UINT(NM_RCLICK)};
  g_menuAnswer = IDM_NET_COPY_REMOTE;
  SendMessageW(page, WM_NOTIFY, IDC_NET_LIST, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(L"localhost:50123", testutil::ClipboardText());

  // Off: numbers at once, and no lookup asked any more.
  g_menuAnswer = IDM_NET_RESOLVE;
  SendMessageW(page, WM_NOTIFY, IDC_NET_LIST, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(0u, StoredDword(L"ResolveHostnames"));
  EXPECT_EQ(L"127.0.0.1:8080", Rows()[0][1]);
  LG_SetNameLookup(CountingLookup);
  LG_ForgetNames();
  g_lookups = 0;
  for (int i = 0; i < 10; ++i) SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  EXPECT_EQ(0, g_lookups.load());
  // Back on: asked again.
  SendMessageW(page, WM_NOTIFY, IDC_NET_LIST, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(1u, StoredDword(L"ResolveHostnames"));
  ASSERT_TRUE(LG_WaitForLookups(10000));
  EXPECT_GT(g_lookups.load(), 0);
}

TEST_F(NetworkViews, ThePageOfAnEndedProcessStaysEmpty) {
  FourProtocols();
  HWND page = OpenPage();
  SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  EXPECT_EQ(4u, Rows().size());
  props_.ended = TRUE;  // the frame saw the end (or another process under the ID)
  SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  EXPECT_TRUE(Rows().empty());
  SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  EXPECT_TRUE(Rows().empty());
}

}  // namespace

namespace {

HANDLE g_hold;
BOOL HeldLookup(int, const BYTE*, wchar_t*, size_t) {
  WaitForSingleObject(g_hold, INFINITE);
  return FALSE;
}

TEST_F(NetworkViews, LookupsThatHangNeitherHoldThePageNorItsEnd) {
  g_hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LG_SetNameLookup(HeldLookup);
  for (BYTE i = 1; i <= 40; ++i) tables_.rows.push_back(Tcp(pid_, Ip(10, 0, 0, 1), 40000 + i, Ip(172, 16, 1, i), 443, 5));
  HWND page = OpenPage();
  // Every refresh asks again and never waits for an answer (a waiting one
  // would never come back here).
  for (int i = 0; i < 10; ++i) SendMessageW(page, larkon::WM_NETWORK_REFRESH, 0, 0);
  EXPECT_EQ(40u, Rows().size());
  EXPECT_FALSE(LG_WaitForLookups(0));
  // The page and its list go while the lookups still hang.
  DestroyWindow(host_);
  host_ = nullptr;
  SetEvent(g_hold);
  EXPECT_TRUE(LG_WaitForLookups(10000));
  CloseHandle(g_hold);
}

}  // namespace

namespace {

// For a look at both views with endpoints of every protocol (run by hand with
// the disabled tests, then take a picture of the display): the window, then
// the page in a frame of its own, each for a few seconds; LK_SHOT_LANGUAGE
// picks 1031 or 1033.
TEST_F(NetworkViews, DISABLED_Pictures) {
  const char* language = std::getenv("LK_SHOT_LANGUAGE");
  ReloadLanguage(language && std::string(language) == "1031" ? 1031 : 1033);
  FourProtocols();
  tables_.rows.push_back(Tcp(pid_, Ip(127, 0, 0, 1), 8080, Ip(127, 0, 0, 1), 50123, 5, 133000000000000000ULL));
  OpenWindow();
  ASSERT_TRUE(Tick(2));
  Sleep(6000);
  Close();
  host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 100, 100, 600, 480, nullptr, nullptr,
                          nullptr, nullptr);
  props_ = {};
  props_.pid = pid_;
  dlg_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_NETWORK, host_, larkon::NetworkPageProc,
                                              reinterpret_cast<LPARAM>(&props_));
  SetWindowPos(dlg_, nullptr, 10, 10, 560, 440, SWP_NOZORDER);
  ShowWindow(dlg_, SW_SHOW);
  for (int i = 0; i < 3; ++i) {
    LG_WaitForLookups(5000);
    SendMessageW(dlg_, larkon::WM_NETWORK_REFRESH, 0, 0);
  }
  for (int i = 0; i < 60; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(100);
  }
}

}  // namespace

namespace {

// The network library is bound when first needed: an import of it would let a
// missing file stop the loader before the program can say which one is missing.
TEST(NetworkLibraryBinding, NoProgramFileImportsIt) {
  for (const std::wstring& file : {testutil::BuildFilePath(L"larkonmain.dll"), testutil::BuildFilePath(L"Larkon.exe")}) {
    SCOPED_TRACE(testing::Message() << file);
    kinetra::_IMPORTLIST imports;
    ASSERT_TRUE(imports.LoadImportList(file.c_str()));
    bool kinetra = false;
    for (DWORD i = 0; i < imports.GetModuleCount(); ++i) {
      wchar_t name[256] = L"";
      imports.GetModule(i)->GetModuleName(name, sizeof name);
      CharLowerW(name);
      EXPECT_NE(name, wcsstr(name, L"linkgauge")) << name;
      if (wcsstr(name, L"kinetra") == name) kinetra = true;
    }
    if (file.find(L"larkonmain") != std::wstring::npos) {
      EXPECT_TRUE(kinetra);  // the reader does see the libraries it imports
    }
  }
}

}  // namespace
