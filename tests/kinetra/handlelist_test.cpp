#include "kinetra/handlelist.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kinetra/testseams.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"

namespace {

using kinetra::_HANDLELIST;
using kinetra::_HANDLEOBJECT;
using kinetra::KN_HANDLE_ENTRY;
using kinetra::KN_HANDLE_FACTS;
using kinetra::KN_NAMING_CONTEXT;

// ---- the display names -----------------------------------------------------------

const wchar_t kOwnSid[] = L"S-1-5-21-1-2-3-1000";
const wchar_t kOtherSid[] = L"S-1-5-21-9-9-9-1000";    // another domain's "alice"
const wchar_t kNoAccountSid[] = L"S-1-5-21-7-7-7-1234";  // no account at all

BOOL FakeLookup(PSID sid, wchar_t* domain, DWORD cchDomain, wchar_t* name, DWORD cchName) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return FALSE;
  std::wstring s = text;
  LocalFree(text);
  if (s == kOwnSid) {
    wcsncpy(domain, L"HOME", cchDomain);
    wcsncpy(name, L"alice", cchName);
    return TRUE;
  }
  if (s == kOtherSid) {
    wcsncpy(domain, L"OTHER", cchDomain);
    wcsncpy(name, L"alice", cchName);
    return TRUE;
  }
  SetLastError(ERROR_NONE_MAPPED);
  return FALSE;
}

KN_NAMING_CONTEXT FakeContext() {
  KN_NAMING_CONTEXT ctx = {};
  wcscpy(ctx.drives['C' - 'A'], L"\\Device\\HarddiskVolume1");
  wcscpy(ctx.drives['D' - 'A'], L"\\Device\\HarddiskVolume10");
  wcscpy(ctx.drives['E' - 'A'], L"\\Device\\Some;Thing");
  PSID sid;
  EXPECT_TRUE(ConvertStringSidToSidW(kOwnSid, &sid));
  memcpy(ctx.userSid, sid, GetLengthSid(sid));
  LocalFree(sid);
  ctx.haveUser = TRUE;
  ctx.lookupAccount = FakeLookup;
  return ctx;
}

struct NameCase {
  const wchar_t* type;
  const wchar_t* name;
  const wchar_t* expected;
  BOOL dos;
};

TEST(HandleNames, DisplayNameTable) {
  const KN_NAMING_CONTEXT ctx = FakeContext();
  const KN_HANDLE_FACTS none = {};
  const NameCase cases[] = {
      {L"File", L"\\Device\\HarddiskVolume1\\Windows\\x.log", L"C:\\Windows\\x.log", TRUE},
      // A device whose name begins like another's is not that one.
      {L"File", L"\\Device\\HarddiskVolume10\\x.txt", L"D:\\x.txt", TRUE},
      {L"File", L"\\Device\\HarddiskVolume11\\y.txt", L"\\Device\\HarddiskVolume11\\y.txt", FALSE},
      {L"File", L"\\device\\harddiskvolume1\\lower.txt", L"C:\\lower.txt", TRUE},
      {L"File", L"\\Device\\HarddiskVolume1", L"C:\\", TRUE},
      {L"File", L"\\Device\\Some;Thing\\z", L"E:\\z", TRUE},
      {L"File", L"\\Device\\LanmanRedirector\\server\\share\\f.txt", L"\\\\server\\share\\f.txt", FALSE},
      {L"File", L"\\Device\\LanmanRedirector\\;Z:00000000000003e7\\server\\share\\f.txt",
       L"\\\\server\\share\\f.txt", FALSE},
      {L"File", L"\\Device\\Mup\\;LanmanRedirector\\;Z:00000000000003e7\\server\\share\\f.txt",
       L"\\\\server\\share\\f.txt", FALSE},
      {L"File", L"\\??\\C:\\windows\\win.ini", L"C:\\windows\\win.ini", TRUE},
      {L"File", L"\\??\\c:\\", L"C:\\", TRUE},
      {L"File", L"\\??\\C:x", L"\\??\\C:x", FALSE},
      {L"File", L"\\Device\\NamedPipe\\pipe1", L"\\Device\\NamedPipe\\pipe1", FALSE},
      {L"File", L"", L"", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software", L"HKEY_CURRENT_USER\\Software", FALSE},
      {L"Key", L"\\REGISTRY\\User\\S-1-5-21-1-2-3-1000\\Software", L"HKEY_CURRENT_USER\\Software", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000", L"HKEY_CURRENT_USER", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000_Classes\\CLSID", L"HKEY_CLASSES_ROOT\\CLSID", FALSE},
      {L"Key", L"\\REGISTRY\\User\\S-1-5-21-1-2-3-1000_CLASSES", L"HKEY_CLASSES_ROOT", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software\\My_Classes",
       L"HKEY_CURRENT_USER\\Software\\My_Classes", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-9-9-9-1000\\Software", L"HKEY_USERS\\alice\\Software", FALSE},
      {L"Key", L"\\REGISTRY\\USER\\S-1-5-21-7-7-7-1234\\Software", L"HKEY_USERS\\S-1-5-21-7-7-7-1234\\Software",
       FALSE},
      {L"Key", L"\\REGISTRY\\USER\\.DEFAULT\\Software", L"HKEY_USERS\\.DEFAULT\\Software", FALSE},
      {L"Key", L"\\REGISTRY\\USER", L"HKEY_USERS", FALSE},
      {L"Key", L"\\REGISTRY\\Machine\\Software", L"HKEY_LOCAL_MACHINE\\Software", FALSE},
      {L"Key", L"\\REGISTRY\\MACHINEX\\Software", L"\\REGISTRY\\MACHINEX\\Software", FALSE},
      {L"Key", L"\\Other\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000", L"\\Other\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000",
       FALSE},
      {L"Mutant", L"\\Sessions\\1\\BaseNamedObjects\\MyMutex", L"MyMutex", FALSE},
      {L"Mutant", L"\\Sessions\\123\\BaseNamedObjects\\MyMutex", L"MyMutex", FALSE},
      {L"Event", L"\\BaseNamedObjects\\E", L"E", FALSE},
      {L"Event", L"\\Other\\BaseNamedObjects\\E", L"\\Other\\BaseNamedObjects\\E", FALSE},
      {L"Event", L"", L"", FALSE},
      {L"Token", L"", L"Unknown Token", FALSE},
      {L"Process", L"", L"Unknown Process", FALSE},
      {L"Thread", L"", L"", FALSE},
  };
  for (const NameCase& c : cases) {
    wchar_t out[512];
    BOOL dos = 2;
    kinetra::BuildHandleDisplayName(c.type, c.name, wcslen(c.name), ctx, none, out, 512, &dos);
    EXPECT_STREQ(c.expected, out) << c.type << L" " << c.name;
    EXPECT_EQ(c.dos, dos) << c.type << L" " << c.name;
  }
}

TEST(HandleNames, ProcessThreadAndTokenFacts) {
  const KN_NAMING_CONTEXT ctx = FakeContext();
  struct FactCase {
    const wchar_t* type;
    KN_HANDLE_FACTS facts;
    const wchar_t* expected;
  };
  auto facts = [](auto fill) {
    KN_HANDLE_FACTS f = {};
    fill(f);
    return f;
  };
  const FactCase cases[] = {
      {L"Process", facts([](KN_HANDLE_FACTS& f) {
         f.processOK = f.processRunning = TRUE;
         f.processId = 1234;
         wcscpy(f.imageName, L"child.exe");
       }),
       L"child.exe (1234)"},
      // An ended process whose ID a new one took (the snapshot lists a name
      // under it): never the new one's name.
      {L"Process", facts([](KN_HANDLE_FACTS& f) {
         f.processOK = TRUE;
         f.processId = 1234;
         wcscpy(f.imageName, L"new.exe");
       }),
       L"Unknown Process"},
      {L"Process", facts([](KN_HANDLE_FACTS& f) {
         f.processOK = f.processRunning = TRUE;
         f.processId = 1234;
       }),
       L"Unknown Process"},
      {L"Thread", facts([](KN_HANDLE_FACTS& f) {
         f.threadOK = f.threadRunning = TRUE;
         f.threadOwner = 5;
         f.threadId = 7;
         wcscpy(f.imageName, L"a.exe");
       }),
       L"a.exe (5)\\Thread (7)"},
      {L"Thread", facts([](KN_HANDLE_FACTS& f) {
         f.threadOK = TRUE;
         f.threadOwner = 5;
         f.threadId = 7;
         wcscpy(f.imageName, L"new.exe");
       }),
       L"Process (5)\\Thread (7)"},
      {L"Token", facts([](KN_HANDLE_FACTS& f) {
         f.tokenState = 1;
         wcscpy(f.tokenDomain, L"HOME");
         wcscpy(f.tokenAccount, L"alice");
       }),
       L"HOME\\alice"},
      {L"Token", facts([](KN_HANDLE_FACTS& f) {
         f.tokenState = 2;
         f.tokenError = 1332;
       }),
       L"1332"},
  };
  for (const FactCase& c : cases) {
    wchar_t out[512];
    kinetra::BuildHandleDisplayName(c.type, L"", 0, ctx, c.facts, out, 512, nullptr);
    EXPECT_STREQ(c.expected, out) << c.type;
  }
}

TEST(HandleNames, NameIsReadWithinItsBytes) {
  // A name equal to its device, with no terminator, right before a no-access page.
  const KN_NAMING_CONTEXT ctx = FakeContext();
  const KN_HANDLE_FACTS none = {};
  const wchar_t text[] = L"\\Device\\HarddiskVolume1";
  const size_t chars = wcslen(text);
  auto* name = static_cast<wchar_t*>(testutil::GuardAlloc(chars * sizeof(wchar_t)));
  ASSERT_NE(nullptr, name);
  memcpy(name, text, chars * sizeof(wchar_t));
  wchar_t out[512];
  BOOL dos = FALSE;
  kinetra::BuildHandleDisplayName(L"File", name, chars, ctx, none, out, 512, &dos);
  EXPECT_STREQ(L"C:\\", out);
  EXPECT_TRUE(dos);
  // A name longer than the object's room is cut, never overrun.
  std::wstring longName = L"\\Other\\" + std::wstring(2000, L'x');
  kinetra::BuildHandleDisplayName(L"Event", longName.c_str(), longName.size(), ctx, none, out, 512, nullptr);
  EXPECT_EQ(511u, wcslen(out));
  testutil::GuardFree(name);
}

TEST(HandleNames, ObjectTextRecordsAreChecked) {
  // Records as NtQueryObject lays them out, each at the end of its bytes.
  struct RecordCase {
    const char* what;
    USHORT length;
    LONG bufferOffset;  // from the record's start
    size_t bytes;
    BOOL ok;
    const wchar_t* text;
  };
  const size_t head = sizeof(kinetra::KN_UNICODE_STRING);
  const RecordCase cases[] = {
      {"sound", 6, LONG(head), head + 6, TRUE, L"abc"},
      {"empty", 0, 0, head, TRUE, L""},
      {"odd length", 5, LONG(head), head + 6, FALSE, L""},
      {"past the bytes", 8, LONG(head), head + 6, FALSE, L""},
      {"buffer over the header", 6, 0, head + 6, FALSE, L""},
      {"buffer before the record", 6, -64, head + 6, FALSE, L""},
      {"buffer past the bytes", 2, LONG(head + 6), head + 6, FALSE, L""},
      {"too short for a header", 0, 0, head - 1, FALSE, L""},
  };
  for (const RecordCase& c : cases) {
    auto* rec = static_cast<BYTE*>(testutil::GuardAlloc(c.bytes));
    ASSERT_NE(nullptr, rec);
    memset(rec, 0, c.bytes);
    if (c.bytes >= head) {
      kinetra::KN_UNICODE_STRING us = {c.length, c.length, reinterpret_cast<PWSTR>(rec + c.bufferOffset)};
      memcpy(rec, &us, head);
      if (c.bytes >= head + 6) memcpy(rec + head, L"abc", 6);
    }
    wchar_t out[16] = L"junk";
    BOOL cut = FALSE;
    EXPECT_EQ(c.ok, kinetra::ReadObjectText(rec, c.bytes, out, 16, &cut)) << c.what;
    EXPECT_STREQ(c.text, out) << c.what;
    testutil::GuardFree(rec);
  }
  // A text longer than the room is cut and says so.
  std::vector<BYTE> big(head + 200);
  kinetra::KN_UNICODE_STRING us = {200, 200, reinterpret_cast<PWSTR>(big.data() + head)};
  memcpy(big.data(), &us, head);
  for (size_t i = 0; i < 100; ++i) memcpy(big.data() + head + 2 * i, L"y", 2);
  wchar_t out[16];
  BOOL cut = FALSE;
  EXPECT_TRUE(kinetra::ReadObjectText(big.data(), big.size(), out, 16, &cut));
  EXPECT_EQ(15u, wcslen(out));
  EXPECT_TRUE(cut);
}

// ---- the table -------------------------------------------------------------------

// A table in the extended class's layout.
std::vector<BYTE> ExtendedTable(const std::vector<KN_HANDLE_ENTRY>& entries, ULONG_PTR claimedCount = 0) {
  std::vector<BYTE> bytes(kinetra::kHandleEntriesOffsetEx + entries.size() * sizeof(kinetra::KN_SYSTEM_HANDLE_ENTRY_EX));
  kinetra::KN_SYSTEM_HANDLE_HEADER_EX head = {claimedCount ? claimedCount : entries.size(), 0};
  memcpy(bytes.data(), &head, sizeof head);
  for (size_t i = 0; i < entries.size(); ++i) {
    kinetra::KN_SYSTEM_HANDLE_ENTRY_EX e = {};
    e.Object = reinterpret_cast<PVOID>(entries[i].object);
    e.UniqueProcessId = entries[i].pid;
    e.HandleValue = entries[i].value;
    e.GrantedAccess = entries[i].access;
    e.ObjectTypeIndex = entries[i].typeIndex;
    e.HandleAttributes = entries[i].attributes;
    memcpy(bytes.data() + kinetra::kHandleEntriesOffsetEx + i * sizeof e, &e, sizeof e);
  }
  return bytes;
}

std::vector<BYTE> ShortTable(const std::vector<KN_HANDLE_ENTRY>& entries) {
  std::vector<BYTE> bytes(kinetra::kHandleEntriesOffset + entries.size() * sizeof(kinetra::KN_SYSTEM_HANDLE_ENTRY));
  ULONG count = ULONG(entries.size());
  memcpy(bytes.data(), &count, sizeof count);
  for (size_t i = 0; i < entries.size(); ++i) {
    kinetra::KN_SYSTEM_HANDLE_ENTRY e = {};
    e.UniqueProcessId = USHORT(entries[i].pid);
    e.HandleValue = USHORT(entries[i].value);
    e.GrantedAccess = entries[i].access;
    e.ObjectTypeIndex = UCHAR(entries[i].typeIndex);
    memcpy(bytes.data() + kinetra::kHandleEntriesOffset + i * sizeof e, &e, sizeof e);
  }
  return bytes;
}

// What the fake system query answers for the two handle classes.
struct FakeTable {
  std::vector<BYTE> extended;  // empty: the class is refused
  std::vector<BYTE> shortForm;
  bool grows = false;  // every answer asks for more room than was offered
  int calls = 0;
};
FakeTable* g_table;

kinetra::NTSTATUS_T NTAPI FakeTableQuery(ULONG cls, PVOID buf, ULONG len, PULONG got) {
  if (cls != kinetra::kSystemExtendedHandleInformation && cls != kinetra::kSystemHandleInformation)
    return kinetra::GetNtApi().NtQuerySystemInformation(cls, buf, len, got);
  ++g_table->calls;
  const std::vector<BYTE>& t = cls == kinetra::kSystemExtendedHandleInformation ? g_table->extended : g_table->shortForm;
  if (t.empty()) return kinetra::kStatusInvalidInfoClass;
  if (g_table->grows) {
    if (got) *got = len + 4096;
    return kinetra::kStatusInfoLengthMismatch;
  }
  if (got) *got = ULONG(t.size());
  if (len < t.size()) return kinetra::kStatusInfoLengthMismatch;
  memcpy(buf, t.data(), t.size());
  return kinetra::kStatusSuccess;
}

std::vector<KN_HANDLE_ENTRY> Walk(const kinetra::KN_HANDLE_TABLE& t) {
  std::vector<KN_HANDLE_ENTRY> out;
  kinetra::WalkHandleTable(t.infoClass, t.data, t.size, [&](const KN_HANDLE_ENTRY& e) { out.push_back(e); });
  return out;
}

TEST(HandleTable, FullWidthValuesAndTheShortClassOnlyWhenRefused) {
  kinetra::SeamsGuard seams;
  FakeTable fake;
  g_table = &fake;
  seams->querySystemInformation = FakeTableQuery;
  const std::vector<KN_HANDLE_ENTRY> entries = {{ULONG_PTR(0x7A5E0000), 0x12345, 0x109D4, 0x1F0003, 0, 12},
                                                {0, 0x12345, 0x9D4, 0x120089, 1, 37}};
  fake.extended = ExtendedTable(entries);
  fake.shortForm = ShortTable(entries);
  kinetra::KN_HANDLE_TABLE t;
  ASSERT_TRUE(kinetra::ReadHandleTable(&t));
  EXPECT_EQ(kinetra::kSystemExtendedHandleInformation, t.infoClass);
  std::vector<KN_HANDLE_ENTRY> got = Walk(t);
  kinetra::FreeHandleTable(&t);
  ASSERT_EQ(2u, got.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].object, got[i].object);
    EXPECT_EQ(entries[i].pid, got[i].pid);
    EXPECT_EQ(entries[i].value, got[i].value);
    EXPECT_EQ(entries[i].access, got[i].access);
    EXPECT_EQ(entries[i].attributes, got[i].attributes);
    EXPECT_EQ(entries[i].typeIndex, got[i].typeIndex);
  }
  // A system without the extended class: the short one, cut as it is.
  fake.extended.clear();
  ASSERT_TRUE(kinetra::ReadHandleTable(&t));
  EXPECT_EQ(kinetra::kSystemHandleInformation, t.infoClass);
  got = Walk(t);
  kinetra::FreeHandleTable(&t);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x09D4u, got[0].value);
  g_table = nullptr;
}

TEST(HandleTable, CountsBeyondTheBytesAndEndlessGrowth) {
  kinetra::SeamsGuard seams;
  FakeTable fake;
  g_table = &fake;
  seams->querySystemInformation = FakeTableQuery;
  // The header claims far more entries than the bytes hold; the bytes end at a
  // no-access page.
  std::vector<BYTE> bytes = ExtendedTable({{0, 8, 4, 1, 0, 1}, {0, 8, 8, 1, 0, 1}}, 100000);
  auto* guarded = static_cast<BYTE*>(testutil::GuardAlloc(bytes.size()));
  ASSERT_NE(nullptr, guarded);
  memcpy(guarded, bytes.data(), bytes.size());
  size_t visited = kinetra::WalkHandleTable(kinetra::kSystemExtendedHandleInformation, guarded, bytes.size(),
                                            [](const KN_HANDLE_ENTRY&) {});
  EXPECT_EQ(2u, visited);
  visited = kinetra::WalkHandleTable(kinetra::kSystemHandleInformation, guarded, 3, [](const KN_HANDLE_ENTRY&) {});
  EXPECT_EQ(0u, visited);
  testutil::GuardFree(guarded);

  // A table that grows faster than it is read: a bounded number of tries, then
  // failure with 13 and the list as it was.
  fake.extended = ExtendedTable({{0, 0x4321, 4, 1, 0, 1}});
  _HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(0x4321));
  ASSERT_EQ(1u, list.GetHandleCount());
  fake.grows = true;
  fake.calls = 0;
  SetLastError(0);
  EXPECT_FALSE(list.QueryHandlesProcess(0x4321));
  EXPECT_EQ(DWORD(ERROR_INVALID_DATA), GetLastError());
  EXPECT_LE(fake.calls, 16);
  EXPECT_EQ(1u, list.GetHandleCount());
  g_table = nullptr;
}

TEST(HandleTable, ListGrowsPastTheOldRoomAndRemovalsLeaveNoAlias) {
  kinetra::SeamsGuard seams;
  FakeTable fake;
  g_table = &fake;
  seams->querySystemInformation = FakeTableQuery;
  // A process that cannot be opened (no such ID): the entries are listed
  // with their identity and no names.
  const ULONG_PTR pid = 0x7FFF0;
  std::vector<KN_HANDLE_ENTRY> entries;
  for (ULONG_PTR i = 1; i <= 30000; ++i) entries.push_back({0, pid, i * 4, 0x1F0003, 0, 5});
  fake.extended = ExtendedTable(entries);
  _HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(DWORD(pid)));
  ASSERT_EQ(30000u, list.GetHandleCount());
  EXPECT_FALSE(list.IsCut());
  EXPECT_EQ(HANDLE(ULONG_PTR(30000 * 4)), list.GetHandlePtr(29999)->GetRemoteHandle());
  // Every other entry leaves, and one new comes at the end.
  std::vector<KN_HANDLE_ENTRY> half;
  for (size_t i = 0; i < entries.size(); i += 2) half.push_back(entries[i]);
  half.push_back({0, pid, 0x100000, 0x1F0003, 0, 5});
  fake.extended = ExtendedTable(half);
  ASSERT_TRUE(list.QueryHandlesProcess(DWORD(pid)));
  ASSERT_EQ(15001u, list.GetHandleCount());
  std::set<_HANDLEOBJECT*> distinct;
  for (DWORD i = 0; i < list.GetHandleCount(); ++i) distinct.insert(list.GetHandlePtr(i));
  EXPECT_EQ(15001u, distinct.size());
  EXPECT_EQ(nullptr, list.GetHandlePtr(15001));
  EXPECT_EQ(HANDLE(ULONG_PTR(0x100000)), list.GetHandlePtr(15000)->GetRemoteHandle());
  // A copy past the count is empty.
  _HANDLEOBJECT past = list.GetHandle(15001);
  EXPECT_EQ(nullptr, past.GetRemoteHandle());
  g_table = nullptr;
}

// ---- live: the test program's own handles ---------------------------------------------

volatile LONG g_nameQueries;
kinetra::NTSTATUS_T NTAPI CountingQuery(HANDLE h, ULONG cls, PVOID buf, ULONG len, PULONG got) {
  if (cls == kinetra::kObjectNameInformation) InterlockedIncrement(&g_nameQueries);
  return kinetra::GetNtApi().NtQueryObject(h, cls, buf, len, got);
}

std::wstring TempFile(const wchar_t* stem) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + testutil::BitnessName(stem) + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

HANDLE OpenTemp(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Makes objects until one gets that (freed) value; the others are closed.
// Null when none did within a few hundred.
template <typename Make>
HANDLE TakeValue(HANDLE value, Make make) {
  std::vector<HANDLE> others;
  HANDLE got = nullptr;
  for (int i = 0; i < 512 && !got; ++i) {
    HANDLE h = make(i);
    if (!h || h == INVALID_HANDLE_VALUE) break;
    if (h == value)
      got = h;
    else
      others.push_back(h);
  }
  for (HANDLE h : others) CloseHandle(h);
  return got;
}

TEST(HandleListLive, CloseRemoteHandleTable) {
  const DWORD self = GetCurrentProcessId();
  DWORD flags;
  // Live: closed, gone from the process.
  {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    _HANDLEOBJECT o;
    ASSERT_TRUE(o.QueryInfo(ev, self));
    EXPECT_STREQ(L"Event", o.GetObjectTypeStr());
    EXPECT_TRUE(o.CloseRemoteHandle());
    EXPECT_FALSE(GetHandleInformation(ev, &flags));
  }
  // Gone since the listing: false, and the system's error.
  {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    _HANDLEOBJECT o;
    ASSERT_TRUE(o.QueryInfo(ev, self));
    CloseHandle(ev);
    SetLastError(0);
    EXPECT_FALSE(o.CloseRemoteHandle());
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  }
  // Protected: false, and still open.
  {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(SetHandleInformation(ev, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
    _HANDLEOBJECT o;
    ASSERT_TRUE(o.QueryInfo(ev, self));
    EXPECT_FALSE(o.CloseRemoteHandle());
    EXPECT_TRUE(GetHandleInformation(ev, &flags));
    SetHandleInformation(ev, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    CloseHandle(ev);
  }
  // An object that was never read (not ready) closes nothing.
  {
    _HANDLEOBJECT o;
    o.Delete();
    EXPECT_FALSE(o.CloseRemoteHandle());
  }
  // No handle stays behind, over many closes that work and that fail.
  DWORD before = 0, after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  for (int i = 0; i < 500; ++i) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    _HANDLEOBJECT o;
    ASSERT_TRUE(o.QueryInfo(ev, self));
    ASSERT_TRUE(o.CloseRemoteHandle());
    EXPECT_FALSE(o.CloseRemoteHandle());
  }
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(before, after);
}

TEST(HandleListLive, ValuesAboveSixteenBits) {
  // Enough handles for values past 0xFFFF; each the list must name whole.
  std::vector<HANDLE> events;
  for (int i = 0; i < 17000; ++i) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, h);
    events.push_back(h);
  }
  std::set<HANDLE> ours(events.begin(), events.end());
  const HANDLE high = HANDLE(ULONG_PTR(0x10030)), low = HANDLE(ULONG_PTR(0x0030));
  ASSERT_TRUE(ours.count(high)) << "0x10030 is not one of the test's events";
  _HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(GetCurrentProcessId()));
  std::set<HANDLE> listed;
  _HANDLEOBJECT* highObject = nullptr;
  for (DWORD i = 0; i < list.GetHandleCount(); ++i) {
    _HANDLEOBJECT* o = list.GetHandlePtr(i);
    EXPECT_TRUE(listed.insert(o->GetRemoteHandle()).second) << "a value listed twice";
    if (o->GetRemoteHandle() == high) highObject = o;
  }
  size_t found = 0;
  for (HANDLE h : events) found += listed.count(h);
  EXPECT_EQ(events.size(), found);
  ASSERT_NE(nullptr, highObject);
  DWORD flags;
  const BOOL lowWasOpen = GetHandleInformation(low, &flags);
  EXPECT_TRUE(highObject->CloseRemoteHandle());
  EXPECT_FALSE(GetHandleInformation(high, &flags));
  EXPECT_EQ(lowWasOpen, GetHandleInformation(low, &flags));
  for (HANDLE h : events)
    if (h != high) CloseHandle(h);
}

// ---- the name probe ------------------------------------------------------------------

HANDLE g_unblock;
volatile LONG g_blockNames;
kinetra::NTSTATUS_T NTAPI BlockingQuery(HANDLE h, ULONG cls, PVOID buf, ULONG len, PULONG got) {
  if (cls == kinetra::kObjectNameInformation && g_blockNames) WaitForSingleObject(g_unblock, INFINITE);
  return kinetra::GetNtApi().NtQueryObject(h, cls, buf, len, got);
}

TEST(HandleProbe, AQueryThatNeverAnswersGivesNoNameAndLeavesNothing) {
  kinetra::SeamsGuard seams;
  g_unblock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  seams->queryObject = BlockingQuery;
  const std::wstring path = TempFile(L"kn-probe-");
  HANDLE file = OpenTemp(path);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  wchar_t name[512];
  BOOL cut;
  g_blockNames = 0;
  ASSERT_TRUE(kinetra::ProbeObjectName(file, 2000, name, 512, &cut));
  EXPECT_NE(nullptr, wcsstr(name, L"kn-probe-"));

  g_blockNames = 1;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(kinetra::ProbeObjectName(file, 25, name, 512, &cut));
  EXPECT_STREQ(L"", name);
  EXPECT_LT(GetTickCount() - start, 3000u);

  // A listing of a blocking file gives it no name, and the program goes on.
  _HANDLEOBJECT o;
  ASSERT_TRUE(o.QueryInfo(file, GetCurrentProcessId()));
  EXPECT_STREQ(L"File", o.GetObjectTypeStr());
  EXPECT_STREQ(L"", o.GetObjectName());

  // The threads given up on are left waiting, not ended, and no more than a
  // few at once; they end with their query, and free what they held.
  ASSERT_TRUE(kinetra::WaitForAbandonedProbes(0) || kinetra::AbandonedProbes() > 0);
  DWORD before = 0, after = 0;
  g_blockNames = 0;
  SetEvent(g_unblock);
  ASSERT_TRUE(kinetra::WaitForAbandonedProbes(10000));
  ResetEvent(g_unblock);
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  g_blockNames = 1;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(kinetra::ProbeObjectName(file, 1, name, 512, &cut));
  EXPECT_EQ(16, kinetra::AbandonedProbes());
  // While that many wait, files are not probed at all.
  g_blockNames = 0;
  EXPECT_FALSE(kinetra::ProbeObjectName(file, 2000, name, 512, &cut));
  SetEvent(g_unblock);
  ASSERT_TRUE(kinetra::WaitForAbandonedProbes(10000));
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(before, after);
  EXPECT_TRUE(kinetra::ProbeObjectName(file, 2000, name, 512, &cut));
  HMODULE lib = LoadLibraryW(L"version.dll");
  EXPECT_NE(nullptr, lib);
  if (lib) FreeLibrary(lib);
  CloseHandle(file);
}

DWORD WINAPI LoadALibrary(LPVOID) {
  HMODULE lib = LoadLibraryW(L"version.dll");
  if (lib) FreeLibrary(lib);
  return lib != nullptr;
}

// With a library loaded whose thread attach notice takes 300 ms, the probe's
// time still counts from its own start, and a probe given up on leaves the
// loader's lock free: a library loads afterwards (on a thread of its own, so
// that a lock left held fails the test instead of hanging it).
TEST(HandleProbe, ASlowThreadStartIsNotCountedAndLeavesTheLoaderFree) {
  struct Loaded {
    HMODULE lib = LoadLibraryW(testutil::BuildFilePath(L"kn_slowattach.dll").c_str());
    ~Loaded() {
      if (lib) FreeLibrary(lib);
    }
  } slow;
  ASSERT_NE(nullptr, slow.lib);
  kinetra::SeamsGuard seams;
  g_unblock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_blockNames = 0;
  seams->queryObject = BlockingQuery;
  const std::wstring path = TempFile(L"kn-slow-");
  HANDLE file = OpenTemp(path);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  wchar_t name[512];
  BOOL cut;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(kinetra::ProbeObjectName(file, 25, name, 512, &cut)) << i;
    EXPECT_NE(nullptr, wcsstr(name, L"kn-slow-")) << name;
  }
  // A query that never answers is given up on; nothing is ended.
  g_blockNames = 1;
  EXPECT_FALSE(kinetra::ProbeObjectName(file, 25, name, 512, &cut));
  HANDLE loader = CreateThread(nullptr, 0, LoadALibrary, nullptr, 0, nullptr);
  ASSERT_NE(nullptr, loader);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(loader, 30000));
  DWORD loaded = 0;
  GetExitCodeThread(loader, &loaded);
  EXPECT_EQ(1u, loaded);
  CloseHandle(loader);
  g_blockNames = 0;
  SetEvent(g_unblock);
  EXPECT_TRUE(kinetra::WaitForAbandonedProbes(10000));
  CloseHandle(g_unblock);
  CloseHandle(file);
}

// ---- live: a child's handles -----------------------------------------------------------

std::wstring Named(const std::wstring& base, const wchar_t* what) { return base + L"-" + what; }

DWORD WINAPI WaitOn(LPVOID ev) {
  WaitForSingleObject(ev, 600000);
  return 0;
}

// Holds a temporary file, a named mutex, a key of the current user and a thread,
// then waits until released.
int HandleHolder(const wchar_t* arg) {
  const std::wstring base = arg;
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"release").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"ready").c_str());
  if (!release || !ready) return 2;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  HANDLE file = OpenTemp(std::wstring(dir) + base + L".tmp");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Named(base, L"MyMutex").c_str());
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\" + base).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                  &key, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitOn, release, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !mutex || !key || !thread) return 3;
  SetEvent(ready);
  WaitForSingleObject(release, 600000);
  WaitForSingleObject(thread, 10000);
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + base).c_str());
  CloseHandle(file);
  CloseHandle(mutex);
  return 0;
}
testutil::ChildRole holderRole(L"kn-handleholder", HandleHolder);

const _HANDLEOBJECT* FindByType(const _HANDLELIST& list, const wchar_t* type, const std::wstring& print) {
  for (DWORD i = 0; i < list.GetHandleCount(); ++i) {
    const _HANDLEOBJECT* o = list.GetHandlePtr(i);
    if (wcscmp(o->GetObjectTypeStr(), type) == 0 && _wcsicmp(o->GetObjectPrintStr(), print.c_str()) == 0) return o;
  }
  return nullptr;
}

TEST(HandleListSpawn, NamesOfAChildsHandles) {
  const std::wstring base = testutil::BitnessName(L"kn-holder-") + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, Named(base, L"ready").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, Named(base, L"release").c_str());
  testutil::Child holder;
  ASSERT_TRUE(holder.StartCommand(L"\"" + testutil::SelfPath() + L"\" --lk-child=kn-handleholder " + base));
  HANDLE both[2] = {ready, holder.Handle()};
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));

  // The holder gets a handle to a process that then ends. (Its ID stays
  // reserved while that handle lives, so no later process can take it here;
  // the naming table covers a name listed under the ID.)
  testutil::Child grandchild;
  ASSERT_TRUE(grandchild.StartWaiting());
  HANDLE inHolder = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), grandchild.Handle(), holder.Handle(), &inHolder,
                              PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, 0));
  grandchild.Release();
  ASSERT_EQ(0u, grandchild.WaitExit(30000));

  kinetra::SeamsGuard seams;
  seams->queryObject = CountingQuery;
  _HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(holder.Pid()));
  const std::wstring exe = testutil::SelfPath().substr(testutil::SelfPath().find_last_of(L"\\/") + 1);
  EXPECT_NE(nullptr, FindByType(list, L"Mutant", Named(base, L"MyMutex")));
  EXPECT_NE(nullptr, FindByType(list, L"Key", L"HKEY_CURRENT_USER\\Software\\" + base));
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const _HANDLEOBJECT* file = FindByType(list, L"File", std::wstring(dir) + base + L".tmp");
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(file->IsDosFile());
  bool thread = false;
  for (DWORD i = 0; i < list.GetHandleCount(); ++i) {
    const _HANDLEOBJECT* o = list.GetHandlePtr(i);
    if (wcscmp(o->GetObjectTypeStr(), L"Thread") == 0 &&
        _wcsnicmp(o->GetObjectPrintStr(), (exe + L" (" + std::to_wstring(holder.Pid()) + L")\\Thread (").c_str(),
                  exe.size() + 4) == 0)
      thread = true;
  }
  EXPECT_TRUE(thread);
  _HANDLEOBJECT* stale = list.FindHandle(inHolder);
  ASSERT_NE(nullptr, stale);
  EXPECT_STREQ(L"Process", stale->GetObjectTypeStr());
  EXPECT_STREQ(L"Unknown Process", stale->GetObjectPrintStr());

  // A second pass reads no name again.
  const DWORD count = list.GetHandleCount();
  g_nameQueries = 0;
  ASSERT_TRUE(list.QueryHandlesProcess(holder.Pid()));
  EXPECT_EQ(count, list.GetHandleCount());
  EXPECT_EQ(0, g_nameQueries);

  SetEvent(release);
  EXPECT_EQ(0u, holder.WaitExit(30000));
  // The ended process lists nothing more.
  ASSERT_TRUE(list.QueryHandlesProcess(holder.Pid()));
  EXPECT_EQ(0u, list.GetHandleCount());
  EXPECT_TRUE(list.IsProcessGone());
  RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + base).c_str());
  CloseHandle(ready);
  CloseHandle(release);
}

// Holds a temporary file; at each "swap" closes what it holds and opens the
// next object until it has the freed value again: a mutex, then another file.
int HandleReuser(const wchar_t* arg) {
  const std::wstring base = arg;
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"release").c_str());
  HANDLE swap = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"swap").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"ready").c_str());
  if (!release || !swap || !ready) return 2;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + base;
  HANDLE held = OpenTemp(path + L"-a.tmp");
  if (held == INVALID_HANDLE_VALUE) return 3;
  SetEvent(ready);
  HANDLE both[2] = {swap, release};
  for (int step = 0; WaitForMultipleObjects(2, both, FALSE, 600000) == WAIT_OBJECT_0; ++step) {
    HANDLE freed = held;
    CloseHandle(held);
    if (step == 0)
      held = TakeValue(freed, [&](int) { return CreateMutexW(nullptr, FALSE, Named(base, L"mutex").c_str()); });
    else
      held = TakeValue(freed, [&](int i) { return OpenTemp(path + L"-b" + std::to_wstring(step) + L"-" + std::to_wstring(i) + L".tmp"); });
    if (!held) return 4;
    SetEvent(ready);
  }
  CloseHandle(held);
  return 0;
}
testutil::ChildRole reuserRole(L"kn-handlereuser", HandleReuser);

TEST(HandleListSpawn, ReusedValueIsReadAgainAndNotClosed) {
  const std::wstring base = testutil::BitnessName(L"kn-reuser-") + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, Named(base, L"ready").c_str());
  HANDLE swap = CreateEventW(nullptr, FALSE, FALSE, Named(base, L"swap").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, Named(base, L"release").c_str());
  testutil::Child child;
  ASSERT_TRUE(child.StartCommand(L"\"" + testutil::SelfPath() + L"\" --lk-child=kn-handlereuser " + base));
  HANDLE both[2] = {ready, child.Handle()};
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + base;

  _HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(child.Pid()));
  const _HANDLEOBJECT* file = FindByType(list, L"File", path + L"-a.tmp");
  ASSERT_NE(nullptr, file);
  const HANDLE value = file->GetRemoteHandle();
  _HANDLEOBJECT stale = *file;

  // The file's value goes to a mutex.
  SetEvent(swap);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  EXPECT_FALSE(stale.CloseRemoteHandle());
  ASSERT_TRUE(list.QueryHandlesProcess(child.Pid()));
  const _HANDLEOBJECT* now = list.FindHandle(value);
  ASSERT_NE(nullptr, now);
  EXPECT_STREQ(L"Mutant", now->GetObjectTypeStr());
  EXPECT_STREQ(Named(base, L"mutex").c_str(), now->GetObjectPrintStr());
  stale = *now;

  // And then to a file again.
  SetEvent(swap);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  EXPECT_FALSE(stale.CloseRemoteHandle());
  ASSERT_TRUE(list.QueryHandlesProcess(child.Pid()));
  now = list.FindHandle(value);
  ASSERT_NE(nullptr, now);
  EXPECT_STREQ(L"File", now->GetObjectTypeStr());
  EXPECT_EQ(0, _wcsnicmp(now->GetObjectPrintStr(), (path + L"-b").c_str(), path.size() + 2)) << now->GetObjectPrintStr();
  // Another file on the same value and access: the listed one is not it.
  _HANDLEOBJECT staleFile = *now;
  SetEvent(swap);  // the child closes it and takes the value with a third file
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  EXPECT_FALSE(staleFile.CloseRemoteHandle());
  // (Where the system gives no object address, a listing cannot tell two files
  // of one access apart by the table; closing compares the names too.) The
  // object read now closes, and leaves the next listing.
  _HANDLEOBJECT current;
  ASSERT_TRUE(current.QueryInfo(value, child.Pid()));
  EXPECT_EQ(0, _wcsnicmp(current.GetObjectPrintStr(), (path + L"-b2-").c_str(), path.size() + 4));
  EXPECT_TRUE(current.CloseRemoteHandle());
  ASSERT_TRUE(list.QueryHandlesProcess(child.Pid()));
  EXPECT_EQ(nullptr, list.FindHandle(value));

  SetEvent(release);
  child.WaitExit(30000);
  CloseHandle(ready);
  CloseHandle(swap);
  CloseHandle(release);
}

}  // namespace
