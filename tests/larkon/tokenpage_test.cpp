// The Token page: the texts of groups and privileges, the look-ups and the
// token's buffers read within their bytes, and the page itself over a child's
// token and over injected failures.
#include <windows.h>

#include <commctrl.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "larkon/inspect/propertypages.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/tokenpage.h"
#include "larkon/inspect/tokenrules.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

const larkon::TOKENTEXTS kTexts = {L"Owner ",    L"Mandatory ",       L"Default ",      L"Enabled ",
                                   L"Restricted ", L"Removed ",        L"Used for Access ", L"Disabled ",
                                   L"Logon ID (%s)", L"Unknown Group", L"Unknown Privilege (%u %u)"};

TEST(TokenTexts, GroupFlags) {
  const struct {
    DWORD attributes;
    const wchar_t* expected;
  } cases[] = {
      {7, L"Mandatory "},
      {0x10, L"Restricted "},
      {0xF, L"Owner "},
      {8 | 0x10, L"Owner Restricted "},
      {6, L"Default Enabled "},
      {2, L"Default "},
      {4, L"Enabled "},
      {1 | 0x10, L"Mandatory Restricted "},
      {0, L""},
      {0xC0000007, L"Mandatory "},
  };
  for (const auto& c : cases) {
    wchar_t buf[larkon::kTokenNameChars];
    larkon::FormatGroupFlags(c.attributes, kTexts, buf, larkon::kTokenNameChars);
    EXPECT_STREQ(c.expected, buf) << std::hex << c.attributes;
  }
  // A short buffer keeps whole words only as far as they fit, terminated.
  wchar_t small[8];
  larkon::FormatGroupFlags(8 | 0x10, kTexts, small, 8);
  EXPECT_EQ(7u, wcslen(small));
}

TEST(TokenTexts, PrivilegeFlagsAndImage) {
  const struct {
    DWORD attributes;
    const wchar_t* expected;
    int image;
  } cases[] = {
      {3, L"Default Enabled ", 0},
      {0, L"Disabled ", 1},
      {4, L"Removed ", 0},
      {0x80000002, L"Enabled Used for Access ", 0},
      {1, L"Default ", 0},
      {0x80000000, L"Used for Access ", 0},
  };
  for (const auto& c : cases) {
    wchar_t buf[larkon::kPrivilegeFlagChars];
    larkon::FormatPrivilegeFlags(c.attributes, kTexts, buf, larkon::kPrivilegeFlagChars);
    EXPECT_STREQ(c.expected, buf) << std::hex << c.attributes;
    EXPECT_EQ(c.image, larkon::PrivilegeImage(c.attributes)) << std::hex << c.attributes;
  }
  wchar_t buf[128];
  LUID luid = {23, 1};
  larkon::FormatUnknownPrivilege(luid, kTexts, buf, 128);
  EXPECT_STREQ(L"Unknown Privilege (1 23)", buf);
  luid = {0xFFFFFFFFu, -1};
  larkon::FormatUnknownPrivilege(luid, kTexts, buf, 128);
  EXPECT_STREQ(L"Unknown Privilege (4294967295 4294967295)", buf);
}

// ---- fake look-ups -----------------------------------------------------------------

// What the fake account look-up does.
enum class LOOKUP { Found, FoundNoDomain, Fails, FillsWithoutTerminator, SucceedsWithoutWriting };
LOOKUP g_lookup;
bool g_convert;
int g_localFrees;
int g_conversions;

BOOL WINAPI FakeLookupAccount(const wchar_t*, PSID, wchar_t* name, DWORD* cchName, wchar_t* domain, DWORD* cchDomain,
                              SID_NAME_USE* use) {
  *use = SidTypeGroup;
  auto put = [](wchar_t* buf, DWORD* cch, const wchar_t* text) {
    const DWORD n = DWORD(wcslen(text));
    if (*cch <= n) {
      *cch = n + 1;
      return false;
    }
    wcscpy(buf, text);
    *cch = n;
    return true;
  };
  switch (g_lookup) {
    case LOOKUP::Found:
      return put(name, cchName, L"Users") && put(domain, cchDomain, L"BUILTIN");
    case LOOKUP::FoundNoDomain:
      return put(name, cchName, L"Everyone") && put(domain, cchDomain, L"");
    case LOOKUP::Fails:
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    case LOOKUP::FillsWithoutTerminator:
      // Every character offered, and a count that says there was more.
      for (DWORD i = 0; i < *cchName; ++i) name[i] = L'n';
      for (DWORD i = 0; i < *cchDomain; ++i) domain[i] = L'd';
      *cchName += 5;
      *cchDomain += 5;
      return TRUE;
    case LOOKUP::SucceedsWithoutWriting:
      *cchName = 4;
      *cchDomain = 2;
      return TRUE;
  }
  return FALSE;
}

BOOL WINAPI FakeSidToString(PSID sid, wchar_t** text) {
  if (!g_convert) return FALSE;
  ++g_conversions;
  return ConvertSidToStringSidW(sid, text);
}

HLOCAL WINAPI CountingLocalFree(HLOCAL mem) {
  ++g_localFrees;
  return LocalFree(mem);
}

larkon::TOKENAPI FakeLookups() {
  larkon::TOKENAPI api = larkon::SystemTokenApi();
  api.lookupAccountSid = FakeLookupAccount;
  api.sidToString = FakeSidToString;
  api.localFree = CountingLocalFree;
  return api;
}

struct OwnSid {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof bytes;
  explicit OwnSid(WELL_KNOWN_SID_TYPE type) { CreateWellKnownSid(type, nullptr, bytes, &size); }
  PSID get() { return bytes; }
};

TEST(TokenTexts, GroupNameCasesThroughFakeLookups) {
  const larkon::TOKENAPI api = FakeLookups();
  OwnSid logon(WinLocalSid);  // S-1-2-0
  const struct {
    const char* what;
    LOOKUP lookup;
    bool convert;
    DWORD attributes;
    const wchar_t* expected;
  } cases[] = {
      {"domain and name", LOOKUP::Found, true, 7, L"BUILTIN\\Users"},
      {"name alone", LOOKUP::FoundNoDomain, true, 7, L"Everyone"},
      {"logon SID", LOOKUP::Fails, true, 0xC0000007, L"Logon ID (S-1-2-0)"},
      {"logon SID, one high bit", LOOKUP::Fails, true, 0x40000000, L"Logon ID (S-1-2-0)"},
      {"SID text", LOOKUP::Fails, true, 7, L"S-1-2-0"},
      {"nothing", LOOKUP::Fails, false, 0xC0000007, L"Unknown Group"},
      // A look-up that claims success and writes nothing names no one.
      {"success without a name", LOOKUP::SucceedsWithoutWriting, true, 7, L"S-1-2-0"},
  };
  for (const auto& c : cases) {
    g_lookup = c.lookup;
    g_convert = c.convert;
    g_conversions = g_localFrees = 0;
    wchar_t buf[larkon::kTokenNameChars];
    larkon::GroupNameText(api, logon.get(), c.attributes, kTexts, buf, larkon::kTokenNameChars);
    EXPECT_STREQ(c.expected, buf) << c.what;
    // Every text the system allocated goes back.
    EXPECT_EQ(g_conversions, g_localFrees) << c.what;
  }
}

BOOL WINAPI FillingPrivilegeName(const wchar_t*, LUID*, wchar_t* name, DWORD* cch) {
  for (DWORD i = 0; i < *cch; ++i) name[i] = L'p';
  *cch += 3;
  return TRUE;
}
BOOL WINAPI SilentDisplayName(const wchar_t*, const wchar_t*, wchar_t*, DWORD* cch, DWORD*) {
  *cch = 40;  // success, nothing written
  return TRUE;
}

// The look-ups' outputs land in buffers that end right before a no-access page:
// a text without its terminator is cut inside the buffer.
TEST(TokenLookups, OutputsAreCutAndTerminatedInsideTheirBuffers) {
  const larkon::TOKENAPI api = FakeLookups();
  OwnSid sid(WinWorldSid);
  for (size_t cch : {size_t(1), size_t(2), size_t(5), size_t(512)}) {
    auto name = static_cast<wchar_t*>(testutil::GuardAlloc(cch * sizeof(wchar_t)));
    auto domain = static_cast<wchar_t*>(testutil::GuardAlloc(cch * sizeof(wchar_t)));
    ASSERT_NE(nullptr, name);
    ASSERT_NE(nullptr, domain);
    g_lookup = LOOKUP::FillsWithoutTerminator;
    if (larkon::LookUpAccount(api, sid.get(), domain, cch, name, cch)) {
      EXPECT_EQ(cch - 1, wcsnlen(name, cch)) << cch;
      EXPECT_EQ(cch - 1, wcsnlen(domain, cch)) << cch;
    } else {
      EXPECT_EQ(1u, cch);
    }
    g_lookup = LOOKUP::SucceedsWithoutWriting;
    if (larkon::LookUpAccount(api, sid.get(), domain, cch, name, cch)) {
      EXPECT_STREQ(L"", name) << cch;
      EXPECT_STREQ(L"", domain) << cch;
    }
    testutil::GuardFree(name);
    testutil::GuardFree(domain);
  }

  // The privilege names in the same way.
  larkon::TOKENAPI priv = larkon::SystemTokenApi();
  priv.privilegeName = FillingPrivilegeName;
  priv.privilegeDisplayName = SilentDisplayName;
  const size_t cch = 17;
  auto name = static_cast<wchar_t*>(testutil::GuardAlloc(cch * sizeof(wchar_t)));
  ASSERT_NE(nullptr, name);
  EXPECT_TRUE(larkon::LookUpPrivilegeName(priv, LUID{23, 0}, name, cch));
  EXPECT_EQ(std::wstring(cch - 1, L'p'), name);
  EXPECT_TRUE(larkon::LookUpPrivilegeDisplayName(priv, L"SeDebugPrivilege", name, cch));
  EXPECT_STREQ(L"", name);
  testutil::GuardFree(name);
}

// ---- the token's buffers -----------------------------------------------------------

// A token buffer laid out as the system fills it, copied to the end of memory
// that ends at a no-access page; the pointers inside are set after the copy.
struct GuardedBuffer {
  BYTE* p = nullptr;
  size_t size = 0;
  explicit GuardedBuffer(size_t bytes) : p(static_cast<BYTE*>(testutil::GuardAlloc(bytes))), size(bytes) {
    if (p) memset(p, 0, bytes);
  }
  ~GuardedBuffer() { testutil::GuardFree(p); }
};

// The groups record with `count` in its header, `entries` records and then
// the SIDs (S-1-5-32-544 each) behind them.
GuardedBuffer* GroupsBuffer(DWORD count, size_t entries, size_t sids, size_t cutFromEnd = 0) {
  OwnSid admins(WinBuiltinAdministratorsSid);
  const size_t header = offsetof(TOKEN_GROUPS, Groups);
  const size_t sidBytes = GetLengthSid(admins.get());
  const size_t full = header + entries * sizeof(SID_AND_ATTRIBUTES) + sids * sidBytes;
  auto b = new GuardedBuffer(full - cutFromEnd);
  memcpy(b->p, &count, sizeof count);
  for (size_t i = 0; i < entries; ++i) {
    SID_AND_ATTRIBUTES g = {};
    g.Attributes = 7;
    if (i < sids) g.Sid = b->p + header + entries * sizeof g + i * sidBytes;
    memcpy(b->p + header + i * sizeof g, &g, sizeof g);
  }
  for (size_t i = 0; i < sids; ++i) {
    const size_t at = header + entries * sizeof(SID_AND_ATTRIBUTES) + i * sidBytes;
    memcpy(b->p + at, admins.get(), at + sidBytes <= b->size ? sidBytes : b->size - at);
  }
  return b;
}

TEST(TokenBuffers, GroupsAreReadWithinTheirBytes) {
  {
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(2, 2, 2));
    EXPECT_EQ(2u, larkon::ReadTokenGroups(b->p, b->size).size());
  }
  {
    // A count far beyond the bytes: only the entries that are there.
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(100000, 2, 2));
    EXPECT_EQ(2u, larkon::ReadTokenGroups(b->p, b->size).size());
  }
  {
    // No group at all, and a buffer too short even for the count.
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(0, 0, 0));
    EXPECT_TRUE(larkon::ReadTokenGroups(b->p, b->size).empty());
    EXPECT_TRUE(larkon::ReadTokenGroups(b->p, 2).empty());
  }
  {
    // The last SID's sub-authorities reach past the end: that group is left out.
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(2, 2, 2, 4));
    EXPECT_EQ(1u, larkon::ReadTokenGroups(b->p, b->size).size());
  }
  {
    // A SID pointer outside the buffer, and one to its last bytes.
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(3, 3, 1));
    SID_AND_ATTRIBUTES g = {};
    static BYTE elsewhere[64];
    g.Sid = elsewhere;
    memcpy(b->p + offsetof(TOKEN_GROUPS, Groups) + sizeof g, &g, sizeof g);
    g.Sid = b->p + b->size - 4;
    memcpy(b->p + offsetof(TOKEN_GROUPS, Groups) + 2 * sizeof g, &g, sizeof g);
    EXPECT_EQ(1u, larkon::ReadTokenGroups(b->p, b->size).size());
  }
  {
    // A sub-authority count beyond 15 and a wrong revision.
    std::unique_ptr<GuardedBuffer> b(GroupsBuffer(2, 2, 2));
    const size_t sids = offsetof(TOKEN_GROUPS, Groups) + 2 * sizeof(SID_AND_ATTRIBUTES);
    b->p[sids + 1] = 16;
    b->p[sids + GetLengthSid(OwnSid(WinBuiltinAdministratorsSid).get())] = 2;
    EXPECT_TRUE(larkon::ReadTokenGroups(b->p, b->size).empty());
  }
}

TEST(TokenBuffers, UserAndPrivilegesWithinTheirBytes) {
  OwnSid world(WinWorldSid);
  const size_t sidBytes = GetLengthSid(world.get());
  {
    GuardedBuffer b(sizeof(TOKEN_USER) + sidBytes);
    TOKEN_USER u = {};
    u.User.Sid = b.p + sizeof u;
    memcpy(b.p, &u, sizeof u);
    memcpy(b.p + sizeof u, world.get(), sidBytes);
    EXPECT_EQ(b.p + sizeof u, larkon::ReadTokenUser(b.p, b.size));
    // Cut by one byte, the SID no longer fits.
    EXPECT_EQ(nullptr, larkon::ReadTokenUser(b.p, b.size - 1));
    EXPECT_EQ(nullptr, larkon::ReadTokenUser(b.p, sizeof u - 1));
  }
  {
    const DWORD count = 0x7FFFFFFF;
    const size_t bytes = offsetof(TOKEN_PRIVILEGES, Privileges) + 3 * sizeof(LUID_AND_ATTRIBUTES) + 2;
    GuardedBuffer b(bytes);
    memcpy(b.p, &count, sizeof count);
    EXPECT_EQ(3u, larkon::ReadTokenPrivileges(b.p, b.size).size());
  }
}

// ---- the page ----------------------------------------------------------------------

std::wstring Cell(HWND lv, int row, int column) {
  wchar_t buf[512] = L"";
  ListView_GetItemText(lv, row, column, buf, 512);
  return buf;
}

int Image(HWND lv, int row) {
  LVITEMW item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  ListView_GetItem(lv, &item);
  return item.iImage;
}

std::wstring Text(HWND dlg, int id) {
  wchar_t buf[512] = L"";
  GetDlgItemTextW(dlg, id, buf, 512);
  return buf;
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME c, e, k, u;
  if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  return (ULONGLONG(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

struct BOXSEEN {
  std::wstring text, caption;
  UINT type;
};
std::vector<BOXSEEN> g_boxes;

class TokenPage : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_token_test", 1033);
    g_boxes.clear();
    seams_.messageBox = [](HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
      g_boxes.push_back({text, caption, type});
      return IDOK;
    };
    larkon::SetPropertiesSeams(&seams_);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    record_.module = quarl::GetStoredInstance();
  }
  void TearDown() override {
    if (page_) DestroyWindow(page_);
    DestroyWindow(parent_);
    larkon::SetTokenPageApi(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    ProgramFixture::TearDown();
  }
  HWND Open(DWORD pid, ULONGLONG created) {
    record_.pid = pid;
    record_.created = created;
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_TOKEN, parent_, larkon::TokenPageProc,
                                                 reinterpret_cast<LPARAM>(&record_));
    return page_;
  }
  void ExpectEmpty(HWND page) {
    for (int id : {IDC_TOKEN_USER, IDC_TOKEN_SID, IDC_TOKEN_SESSION}) EXPECT_EQ(L"", Text(page, id)) << id;
    EXPECT_EQ(0, ListView_GetItemCount(GetDlgItem(page, IDC_TOKEN_GROUPS)));
    EXPECT_EQ(0, ListView_GetItemCount(GetDlgItem(page, IDC_TOKEN_PRIVILEGES)));
  }

  larkon::PROPERTIES_SEAMS seams_ = {};
  larkon::_PROPERTIESWINDOW record_ = {};
  HWND parent_ = nullptr;
  HWND page_ = nullptr;
};

// The page over a live child: what the test reads of the child's token itself.
TEST_F(TokenPage, ShowsTheChildsTokenInReverseOrder) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  testutil::Child child;
  ASSERT_TRUE(child.StartWaiting());
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(child.Handle(), TOKEN_QUERY, &token));
  auto query = [&](TOKEN_INFORMATION_CLASS cls) {
    DWORD needed = 0;
    GetTokenInformation(token, cls, nullptr, 0, &needed);
    std::vector<BYTE> b(needed);
    EXPECT_TRUE(GetTokenInformation(token, cls, b.data(), needed, &needed));
    return b;
  };
  std::vector<BYTE> user = query(TokenUser), groups = query(TokenGroups), privileges = query(TokenPrivileges);
  DWORD session = 0, got = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &got));
  CloseHandle(token);

  HWND page = Open(child.Pid(), CreationOf(child.Handle()));
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(IsWindow(page));

  // The user, its SID and the session.
  PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  wchar_t name[256], domain[256], *sidText = nullptr;
  DWORD cchName = 256, cchDomain = 256;
  SID_NAME_USE use;
  ASSERT_TRUE(LookupAccountSidW(nullptr, userSid, name, &cchName, domain, &cchDomain, &use));
  EXPECT_EQ(std::wstring(domain) + L"\\" + name, Text(page, IDC_TOKEN_USER));
  ASSERT_TRUE(ConvertSidToStringSidW(userSid, &sidText));
  EXPECT_EQ(sidText, Text(page, IDC_TOKEN_SID));
  LocalFree(sidText);
  EXPECT_EQ(std::to_wstring(session), Text(page, IDC_TOKEN_SESSION));

  // The groups, last first; the logon SID by its text.
  auto tg = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
  HWND lv = GetDlgItem(page, IDC_TOKEN_GROUPS);
  ASSERT_EQ(int(tg->GroupCount), ListView_GetItemCount(lv));
  bool sawLogon = false;
  for (DWORD i = 0; i < tg->GroupCount; ++i) {
    const int row = int(tg->GroupCount - 1 - i);
    cchName = cchDomain = 256;
    std::wstring expected;
    if (LookupAccountSidW(nullptr, tg->Groups[i].Sid, name, &cchName, domain, &cchDomain, &use)) {
      expected = domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    } else {
      ASSERT_TRUE(ConvertSidToStringSidW(tg->Groups[i].Sid, &sidText));
      expected = (tg->Groups[i].Attributes & 0xC0000000) ? L"Logon ID (" + std::wstring(sidText) + L")" : sidText;
      sawLogon = sawLogon || (tg->Groups[i].Attributes & 0xC0000000) != 0;
      LocalFree(sidText);
    }
    EXPECT_EQ(expected, Cell(lv, row, 0)) << i;
    wchar_t flags[512];
    larkon::FormatGroupFlags(tg->Groups[i].Attributes, kTexts, flags, 512);
    EXPECT_EQ(flags, Cell(lv, row, 1)) << i;
    EXPECT_EQ(0, Image(lv, row));
  }
  // The logon session's SID has no account: it reads as its logon ID.
  EXPECT_TRUE(sawLogon);

  // The privileges, last first, with their pictures; no description here.
  auto tp = reinterpret_cast<TOKEN_PRIVILEGES*>(privileges.data());
  lv = GetDlgItem(page, IDC_TOKEN_PRIVILEGES);
  ASSERT_EQ(int(tp->PrivilegeCount), ListView_GetItemCount(lv));
  bool sawDisabled = false, sawChangeNotify = false;
  for (DWORD i = 0; i < tp->PrivilegeCount; ++i) {
    const int row = int(tp->PrivilegeCount - 1 - i);
    wchar_t priv[128];
    DWORD cch = 128;
    ASSERT_TRUE(LookupPrivilegeNameW(nullptr, &tp->Privileges[i].Luid, priv, &cch));
    EXPECT_EQ(priv, Cell(lv, row, 0));
    const DWORD a = tp->Privileges[i].Attributes;
    if (wcscmp(priv, L"SeChangeNotifyPrivilege") == 0 && a == 3) {
      sawChangeNotify = true;
      EXPECT_EQ(L"Default Enabled ", Cell(lv, row, 1));
      EXPECT_EQ(0, Image(lv, row));
    }
    if (a == 0) {
      sawDisabled = true;
      EXPECT_EQ(L"Disabled ", Cell(lv, row, 1)) << priv;
      EXPECT_EQ(1, Image(lv, row)) << priv;
    }
    wchar_t display[256];
    DWORD cchDisplay = 256, lang;
    if (!LookupPrivilegeDisplayNameW(nullptr, priv, display, &cchDisplay, &lang)) {
      EXPECT_EQ(L"", Cell(lv, row, 2));
    }
  }
  EXPECT_TRUE(sawChangeNotify);
  EXPECT_TRUE(sawDisabled);
  child.Release();
  child.WaitExit(10000);
}

// Injected failures: each leaves the page empty (or only its own part).
HANDLE WINAPI NoProcess(DWORD, BOOL, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}
BOOL WINAPI NoToken(HANDLE, DWORD, HANDLE*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI NoGroups(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* buf, DWORD bytes, DWORD* needed) {
  if (cls == TokenGroups) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return GetTokenInformation(token, cls, buf, bytes, needed);
}

TEST_F(TokenPage, FailuresLeaveTheirPartsEmpty) {
  larkon::TOKENAPI api = larkon::SystemTokenApi();
  const DWORD self = GetCurrentProcessId();
  const ULONGLONG created = CreationOf(GetCurrentProcess());
  ASSERT_NE(0u, created);

  api.openProcess = NoProcess;
  larkon::SetTokenPageApi(&api);
  ExpectEmpty(Open(self, created));
  DestroyWindow(page_);

  api = larkon::SystemTokenApi();
  api.openToken = NoToken;
  larkon::SetTokenPageApi(&api);
  ExpectEmpty(Open(self, created));
  DestroyWindow(page_);

  // Another creation time under the ID: another process, not shown.
  larkon::SetTokenPageApi(nullptr);
  ExpectEmpty(Open(self, created + 1));
  DestroyWindow(page_);

  // One part that cannot be read leaves the others.
  api = larkon::SystemTokenApi();
  api.tokenInformation = NoGroups;
  larkon::SetTokenPageApi(&api);
  HWND page = Open(self, created);
  EXPECT_EQ(0, ListView_GetItemCount(GetDlgItem(page, IDC_TOKEN_GROUPS)));
  EXPECT_LT(0, ListView_GetItemCount(GetDlgItem(page, IDC_TOKEN_PRIVILEGES)));
  EXPECT_NE(L"", Text(page, IDC_TOKEN_USER));
  EXPECT_NE(L"", Text(page, IDC_TOKEN_SESSION));
}

// Every SID text the system allocates for the page goes back to it: one for
// the user and one for each group.
TEST_F(TokenPage, SidTextsAreFreed) {
  larkon::TOKENAPI api = larkon::SystemTokenApi();
  api.sidToString = FakeSidToString;
  api.localFree = CountingLocalFree;
  larkon::SetTokenPageApi(&api);
  g_convert = true;
  g_conversions = g_localFrees = 0;
  HWND page = Open(GetCurrentProcessId(), 0);
  ASSERT_NE(nullptr, page);
  const int groups = ListView_GetItemCount(GetDlgItem(page, IDC_TOKEN_GROUPS));
  EXPECT_LT(0, groups);
  EXPECT_EQ(1 + groups, g_conversions);
  EXPECT_EQ(g_conversions, g_localFrees);
}

}  // namespace
