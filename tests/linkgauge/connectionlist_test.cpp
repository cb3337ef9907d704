// The connection list over fake endpoint tables and a fake name lookup, and
// once over the system's tables with the test's own sockets.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "linkgauge/connectionlist.h"
#include "linkgauge/lgseams.h"
#include "linkgauge/tablereader.h"
#include "tests/common/guardpage.h"
#include "tests/linkgauge/faketables.h"

namespace {

using linkgauge::_CONNECTIONLIST;
using linkgauge::_CONNECTIONOBJECT;
using linkgauge::ENDPOINTROW;
using namespace lgfake;

// The fake lookup: names from a table, held on an event while asked to, with
// the number of lookups running at once and of asks per address recorded.
struct Names {
  std::map<std::string, std::wstring> known;  // key: family and address bytes
  HANDLE release = nullptr;                   // lookups wait for it when set
  std::atomic<int> running{0}, most{0};
  CRITICAL_SECTION lock;
  std::map<std::string, int> asked;
  Names() { InitializeCriticalSection(&lock); }
  ~Names() { DeleteCriticalSection(&lock); }
};
Names* g_names;

std::string Key(int family, const BYTE* address) {
  return std::to_string(family) + ":" + std::string(reinterpret_cast<const char*>(address), family == AF_INET6 ? 16 : 4);
}

BOOL FakeLookup(int family, const BYTE* address, wchar_t* name, size_t cch) {
  Names& n = *g_names;
  const int now = ++n.running;
  for (int seen = n.most; now > seen && !n.most.compare_exchange_weak(seen, now);) {
  }
  EnterCriticalSection(&n.lock);
  ++n.asked[Key(family, address)];
  LeaveCriticalSection(&n.lock);
  if (n.release) WaitForSingleObject(n.release, INFINITE);
  auto found = n.known.find(Key(family, address));
  BOOL ok = found != n.known.end();
  if (ok) wcsncpy(name, found->second.c_str(), cch);
  --n.running;
  return ok;
}

class ConnectionListFake : public testing::Test {
 protected:
  void SetUp() override {
    g_tables = &tables_;
    g_names = &names_;
    const LG_TABLEFUNCTIONS fns = {FakeTcp, FakeUdp};
    LG_SetTableFunctions(&fns);
    previous_ = LG_SetNameLookup(FakeLookup);
    LG_ForgetNames();
  }
  void TearDown() override {
    if (names_.release) SetEvent(names_.release);
    EXPECT_TRUE(LG_WaitForLookups(10000));
    if (names_.release) CloseHandle(names_.release);
    LG_SetNameLookup(previous_);
    LG_SetTableFunctions(nullptr);
    LG_ForgetNames();
    g_tables = nullptr;
    g_names = nullptr;
  }
  static std::vector<DWORD> Ids(_CONNECTIONLIST& list) {
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < list.GetItemCount(); ++i) ids.push_back(list.GetItem(i).GetGenericID());
    return ids;
  }
  Tables tables_;
  Names names_;
  LG_PFN_LookupName previous_ = nullptr;
};

TEST_F(ConnectionListFake, EndpointsKeepTheirItemsAndIdsAcrossRefreshes) {
  const DWORD local = Ip(192, 168, 1, 10);
  tables_.rows = {
      Tcp(100, 0, 80, 0, 0, 2, 1000),
      Tcp(100, local, 50000, Ip(10, 0, 0, 1), 443, 5, 1001),
      Udp(200, 0, 53, 1002),
      Six(linkgauge::kProtocolUdp6, 200, 1, 53),
      Six(linkgauge::kProtocolTcp6, 100, 1, 8080, 2),
  };
  _CONNECTIONLIST list;
  ASSERT_TRUE(list.QuerySystemList());
  ASSERT_EQ(5u, list.GetItemCount());
  EXPECT_EQ(1u, list.GetCountEstablished());
  EXPECT_EQ(2u, list.GetCountListening());
  const std::vector<DWORD> ids = Ids(list);
  EXPECT_EQ(ids.size(), std::set<DWORD>(ids.begin(), ids.end()).size());
  for (DWORD id : ids) EXPECT_NE(0u, id);
  std::multiset<std::wstring> protocols;
  for (DWORD i = 0; i < 5; ++i) {
    const _CONNECTIONOBJECT o = list.GetItem(i);
    protocols.insert(o.GetProtocolStr());
    if (o.GetProtocol() == linkgauge::kProtocolUdp) {
      EXPECT_EQ(0u, o.GetState());
      EXPECT_STREQ(L"", o.GetStateStr());
      EXPECT_EQ(53u, o.GetLocalPort());
    }
    if (o.GetState() == 5) {
      EXPECT_STREQ(L"ESTABLISHED", o.GetStateStr());
      EXPECT_EQ(local, o.GetLocalAddress());
      EXPECT_EQ(443u, o.GetRemotePort());
    }
  }
  EXPECT_EQ((std::multiset<std::wstring>{L"TCP", L"TCP", L"TCPV6", L"UDP", L"UDPV6"}), protocols);
  EXPECT_FALSE(list.GetItem(1024).IsClassReady());
  EXPECT_FALSE(list.GetItem(5).IsClassReady());

  // Unchanged: the same items with the same IDs.
  ASSERT_TRUE(list.QuerySystemList());
  EXPECT_EQ(ids, Ids(list));
  // The connection closed: gone after one refresh; the same ports with another
  // creation time: a new endpoint with an ID of its own.
  tables_.rows.erase(tables_.rows.begin() + 1);
  ASSERT_TRUE(list.QuerySystemList());
  EXPECT_EQ(4u, list.GetItemCount());
  EXPECT_EQ(0u, list.GetCountEstablished());
  tables_.rows.push_back(Tcp(100, local, 50000, Ip(10, 0, 0, 1), 443, 5, 2001));
  ASSERT_TRUE(list.QuerySystemList());
  const DWORD reborn = list.GetItem(4).GetGenericID();
  EXPECT_EQ(2001u, list.GetItem(4).GetCreationTimeLi());
  for (DWORD id : ids) EXPECT_NE(id, reborn);
  // One process's endpoints only.
  ASSERT_TRUE(list.QueryProcessList(200));
  EXPECT_EQ(2u, list.GetItemCount());
  for (DWORD i = 0; i < 2; ++i) EXPECT_EQ(200u, list.GetItem(i).GetOwnerProcessID());
}

TEST_F(ConnectionListFake, EqualRowsAndEqualFormulasStaySeparate) {
  // Two sockets on one port give two equal rows; two connections whose sums
  // come out alike give the same formula value.
  tables_.rows = {
      Udp(7, Ip(127, 0, 0, 1), 5000),
      Udp(7, Ip(127, 0, 0, 1), 5000),
      Tcp(1234, Ip(192, 168, 1, 10), 50000, Ip(10, 0, 0, 1), 80, 5),
      Tcp(1234, Ip(192, 168, 1, 10), 49999, Ip(11, 0, 0, 1), 80, 5),
  };
  _CONNECTIONLIST list;
  ASSERT_TRUE(list.QuerySystemList());
  ASSERT_EQ(4u, list.GetItemCount());
  const _CONNECTIONOBJECT a = list.GetItem(2), b = list.GetItem(3);
  EXPECT_EQ(a.ComputeGenericID(), b.ComputeGenericID());
  const std::vector<DWORD> ids = Ids(list);
  EXPECT_EQ(4u, std::set<DWORD>(ids.begin(), ids.end()).size());
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(i, list.SearchItemGID(ids[i]));
  EXPECT_EQ(linkgauge::kNoItem, list.SearchItemGID(0));
  // Both stay, with their IDs, when nothing changes; one goes, the other keeps its ID.
  ASSERT_TRUE(list.QuerySystemList());
  EXPECT_EQ(ids, Ids(list));
  tables_.rows.erase(tables_.rows.begin());
  ASSERT_TRUE(list.QuerySystemList());
  EXPECT_EQ(3u, list.GetItemCount());
}

TEST_F(ConnectionListFake, TablesAreReadWholeOrNotAtAll) {
  tables_.rows = {Tcp(1, Ip(127, 0, 0, 1), 80, 0, 0, 2), Udp(1, 0, 53)};
  {
    // The table grows twice between the calls: read again until it fits.
    tables_.growths = 2;
    _CONNECTIONLIST list;
    EXPECT_TRUE(list.QuerySystemList());
    EXPECT_EQ(2u, list.GetItemCount());
    // A second call that fails: FALSE, and what was listed stays.
    tables_.secondFails = true;
    EXPECT_FALSE(list.QuerySystemList());
    EXPECT_EQ(2u, list.GetItemCount());
    tables_.secondFails = false;
    // A count beyond the bytes: the whole rows only.
    tables_.extraCount = 1000;
    EXPECT_TRUE(list.QuerySystemList());
    EXPECT_EQ(2u, list.GetItemCount());
    tables_.extraCount = 0;
  }
  {
    // The IPv4 sizing call must say "too small"; an IPv6 one that does not
    // only leaves its table out.
    tables_.rows.push_back(Six(linkgauge::kProtocolUdp6, 1, 1, 53));
    tables_.firstAnswer6 = ERROR_NOT_SUPPORTED;
    _CONNECTIONLIST list;
    EXPECT_TRUE(list.QuerySystemList());
    EXPECT_EQ(2u, list.GetItemCount());
    tables_.firstAnswer6 = ERROR_INSUFFICIENT_BUFFER;
    tables_.firstAnswer4 = NO_ERROR;
    EXPECT_FALSE(list.QuerySystemList());
    EXPECT_EQ(3u, list.GetItemCount());  // the IPv4 items kept, the IPv6 one added
    tables_.firstAnswer4 = ERROR_INSUFFICIENT_BUFFER;
  }
  {
    // Without the table functions the list stays empty.
    const LG_TABLEFUNCTIONS none = {nullptr, nullptr};
    LG_SetTableFunctions(&none);
    _CONNECTIONLIST list;
    EXPECT_TRUE(list.QuerySystemList());
    EXPECT_EQ(0u, list.GetItemCount());
  }
  {
    // More endpoints than the list holds: the first ones, and it says so.
    const LG_TABLEFUNCTIONS fns = {FakeTcp, FakeUdp};
    LG_SetTableFunctions(&fns);
    tables_.rows.clear();
    for (DWORD i = 0; i < 2000; ++i) tables_.rows.push_back(Udp(1, Ip(10, 0, BYTE(i >> 8), BYTE(i)), 1000 + i));
    _CONNECTIONLIST list;
    SetLastError(0);
    EXPECT_FALSE(list.QuerySystemList());
    EXPECT_EQ(DWORD(ERROR_MORE_DATA), GetLastError());
    EXPECT_EQ(linkgauge::kMaxConnections, list.GetItemCount());
    EXPECT_EQ(1000u, list.GetItem(0).GetLocalPort());
  }
}

TEST(EndpointTable, RowsAreReadWithinTheBytes) {
  // Each table layout, cut at every length before a no-access page.
  std::vector<ENDPOINTROW> rows = {Tcp(1, 1, 2, 3, 4, 5), Udp(1, 1, 2), Six(linkgauge::kProtocolTcp6, 1, 1, 2, 2),
                                   Six(linkgauge::kProtocolUdp6, 1, 1, 2)};
  const std::vector<BYTE> tables[] = {
      Build<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(linkgauge::kProtocolTcp, rows, 0),
      Build<MIB_UDPTABLE_OWNER_MODULE, MIB_UDPROW_OWNER_MODULE>(linkgauge::kProtocolUdp, rows, 0),
      Build<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(linkgauge::kProtocolTcp6, rows, 0),
      Build<MIB_UDP6TABLE_OWNER_MODULE, MIB_UDP6ROW_OWNER_MODULE>(linkgauge::kProtocolUdp6, rows, 0),
  };
  const DWORD protocols[] = {linkgauge::kProtocolTcp, linkgauge::kProtocolUdp, linkgauge::kProtocolTcp6,
                             linkgauge::kProtocolUdp6};
  for (int t = 0; t < 4; ++t) {
    const std::vector<BYTE>& full = tables[t];
    for (size_t cut = 0; cut <= full.size(); ++cut) {
      auto at = static_cast<BYTE*>(testutil::GuardAlloc(cut ? cut : 1));
      memcpy(at, full.data(), cut);
      std::vector<ENDPOINTROW> got;
      const size_t n = linkgauge::ParseEndpointTable(
          protocols[t], at, cut, [](void* c, const ENDPOINTROW& r) { static_cast<std::vector<ENDPOINTROW>*>(c)->push_back(r); },
          &got);
      EXPECT_EQ(cut == full.size() ? 1u : 0u, n) << t << " " << cut;
      if (n) {
        EXPECT_EQ(2u, got[0].localPort);
        EXPECT_EQ(protocols[t], got[0].protocol);
      }
      testutil::GuardFree(at);
    }
  }
}

// ---- names ---------------------------------------------------------------------------------

TEST_F(ConnectionListFake, APassNeverWaitsAndAsksEachAddressOnce) {
  names_.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (BYTE i = 1; i <= 50; ++i) {
    tables_.rows.push_back(Tcp(1, Ip(10, 0, 0, 1), 40000 + i, Ip(172, 16, 0, i), 443, 5));
    names_.known[Key(AF_INET, reinterpret_cast<const BYTE*>(&tables_.rows.back().remoteAddress))] =
        L"peer" + std::to_wstring(i);
  }
  tables_.rows.push_back(Tcp(1, 0, 80, 0, 0, 2));  // a listener: no remote side to ask about
  const BYTE loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ENDPOINTROW six = Six(linkgauge::kProtocolTcp6, 1, 1, 8080, 2);
  memcpy(six.local6, loopback6, 16);
  tables_.rows.push_back(six);
  names_.known[Key(AF_INET6, loopback6)] = L"ip6-localhost";
  names_.known[Key(AF_INET, reinterpret_cast<const BYTE*>("\x0A\x00\x00\x01"))] = L"me";

  _CONNECTIONLIST list;
  ASSERT_TRUE(list.QuerySystemList());
  // Every lookup is held: the passes return regardless, and never start more
  // than a few lookups at once.
  for (int pass = 0; pass < 20; ++pass) ASSERT_TRUE(list.ResolveAddresses());
  EXPECT_LE(names_.most.load(), 6);
  SetEvent(names_.release);
  // The rest are asked over later passes as slots come free.
  for (int pass = 0; pass < 200; ++pass) {
    ASSERT_TRUE(LG_WaitForLookups(10000));
    list.ResolveAddresses();
    bool all = true;
    for (DWORD i = 0; i < list.GetItemCount(); ++i) {
      const _CONNECTIONOBJECT o = list.GetItem(i);
      if (o.GetState() == 5 && !o.GetRemoteHostname()[0]) all = false;
    }
    if (all) break;
  }
  ASSERT_TRUE(LG_WaitForLookups(10000));
  for (int pass = 0; pass < 20; ++pass) list.ResolveAddresses();
  EXPECT_LE(names_.most.load(), 6);
  for (const auto& [key, times] : names_.asked) EXPECT_EQ(1, times);
  // 0.0.0.0 was asked (once) and failed; the IPv6 name went to the IPv6 item only.
  const DWORD any = 0;
  EXPECT_EQ(1, names_.asked[Key(AF_INET, reinterpret_cast<const BYTE*>(&any))]);
  for (DWORD i = 0; i < list.GetItemCount(); ++i) {
    const _CONNECTIONOBJECT o = list.GetItem(i);
    if (o.GetProtocol() == linkgauge::kProtocolTcp6) {
      EXPECT_STREQ(L"ip6-localhost", o.GetLocalHostname());
    } else if (o.GetLocalAddress() == 0) {
      EXPECT_STREQ(L"", o.GetLocalHostname());
      EXPECT_STREQ(L"", o.GetRemoteHostname());
    } else {
      EXPECT_STREQ(L"me", o.GetLocalHostname());
      EXPECT_EQ(L"peer" + std::to_wstring(o.GetRemoteAddress() >> 24), o.GetRemoteHostname());
    }
  }
}

TEST_F(ConnectionListFake, NamesArrivingLateTouchNoFreedItemOrList) {
  names_.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  tables_.rows = {Tcp(1, Ip(10, 0, 0, 2), 40001, Ip(172, 16, 0, 1), 443, 5)};
  names_.known[Key(AF_INET, reinterpret_cast<const BYTE*>("\xAC\x10\x00\x01"))] = L"old-peer";
  {
    _CONNECTIONLIST list;
    ASSERT_TRUE(list.QuerySystemList());
    list.ResolveAddresses();
    ASSERT_FALSE(LG_WaitForLookups(0));  // its lookups are under way, held
    // The endpoint goes while its names are being looked up, and another of
    // the same size comes (its object likely where the old one was).
    tables_.rows = {Tcp(1, Ip(10, 0, 0, 2), 40002, Ip(172, 16, 0, 2), 443, 5)};
    ASSERT_TRUE(list.QuerySystemList());
    SetEvent(names_.release);
    ASSERT_TRUE(LG_WaitForLookups(10000));
    ASSERT_TRUE(list.QuerySystemList());
    EXPECT_STREQ(L"", list.GetItem(0).GetRemoteHostname());
  }
  // A list deleted with its lookups held, its memory given back before they end.
  ResetEvent(names_.release);
  LG_ForgetNames();
  auto block = VirtualAlloc(nullptr, sizeof(_CONNECTIONLIST), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(nullptr, block);
  auto list = new (block) _CONNECTIONLIST;
  ASSERT_TRUE(list->QuerySystemList());
  ASSERT_TRUE(list->ResolveAddressesAsync());
  list->~_CONNECTIONLIST();  // waits for the pass only, never for a lookup
  VirtualFree(block, 0, MEM_RELEASE);
  SetEvent(names_.release);
  EXPECT_TRUE(LG_WaitForLookups(10000));
}

// ---- the system's tables -------------------------------------------------------------------

class ConnectionListLive : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    LG_ForgetNames();
  }
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    WSACleanup();
  }
  SOCKET Open(int family, int type, const char* address) {
    SOCKET s = socket(family, type, 0);
    EXPECT_NE(INVALID_SOCKET, s);
    sockaddr_storage sa = {};
    int length;
    if (family == AF_INET6) {
      auto in6 = reinterpret_cast<sockaddr_in6*>(&sa);
      in6->sin6_family = AF_INET6;
      EXPECT_EQ(1, inet_pton(AF_INET6, address, &in6->sin6_addr));
      length = sizeof(sockaddr_in6);
    } else {
      auto in = reinterpret_cast<sockaddr_in*>(&sa);
      in->sin_family = AF_INET;
      EXPECT_EQ(1, inet_pton(AF_INET, address, &in->sin_addr));
      length = sizeof(sockaddr_in);
    }
    EXPECT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&sa), length));
    sockets_.push_back(s);
    return s;
  }
  static DWORD PortOf(SOCKET s) {
    sockaddr_storage sa = {};
    int length = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length);
    return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);  // the same place in both families
  }
  std::vector<SOCKET> sockets_;
};

TEST_F(ConnectionListLive, TheTestsOwnSocketsAppear) {
  SOCKET listener = Open(AF_INET, SOCK_STREAM, "127.0.0.1");
  ASSERT_EQ(0, listen(listener, 1));
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  sockets_.push_back(client);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(u_short(PortOf(listener)));
  ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to));
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(INVALID_SOCKET, server);
  sockets_.push_back(server);
  SOCKET udp = Open(AF_INET, SOCK_DGRAM, "127.0.0.1");
  SOCKET listener6 = Open(AF_INET6, SOCK_STREAM, "::1");
  ASSERT_EQ(0, listen(listener6, 1));
  SOCKET udp6 = Open(AF_INET6, SOCK_DGRAM, "::1");

  _CONNECTIONLIST list;
  list.QuerySystemList();
  // Other programs' sockets are there too: only our own ports are looked at.
  auto find = [&](DWORD protocol, DWORD port, DWORD state) {
    for (DWORD i = 0; i < list.GetItemCount(); ++i) {
      const _CONNECTIONOBJECT o = list.GetItem(i);
      if (o.GetProtocol() == protocol && o.GetLocalPort() == port && o.GetState() == state) return true;
    }
    return false;
  };
  EXPECT_TRUE(find(linkgauge::kProtocolTcp, PortOf(listener), 2));
  EXPECT_TRUE(find(linkgauge::kProtocolTcp, PortOf(client), 5));
  EXPECT_TRUE(find(linkgauge::kProtocolTcp, PortOf(server), 5));
  EXPECT_TRUE(find(linkgauge::kProtocolUdp, PortOf(udp), 0));
  EXPECT_TRUE(find(linkgauge::kProtocolTcp6, PortOf(listener6), 2));
  EXPECT_TRUE(find(linkgauge::kProtocolUdp6, PortOf(udp6), 0));

  // 127.0.0.1 has a name, as local and as remote address.
  list.ResolveAddresses();
  ASSERT_TRUE(LG_WaitForLookups(10000));
  list.ResolveAddresses();
  bool named = false;
  for (DWORD i = 0; i < list.GetItemCount(); ++i) {
    const _CONNECTIONOBJECT o = list.GetItem(i);
    if (o.GetProtocol() == linkgauge::kProtocolTcp && o.GetLocalPort() == PortOf(client)) {
      EXPECT_STREQ(L"localhost", o.GetLocalHostname());
      EXPECT_STREQ(L"localhost", o.GetRemoteHostname());
      named = true;
    }
  }
  EXPECT_TRUE(named);

  // Closed: the connection is established no longer.
  const DWORD clientPort = PortOf(client);
  closesocket(client);
  closesocket(server);
  sockets_.erase(sockets_.begin() + 1, sockets_.begin() + 3);
  list.QuerySystemList();
  EXPECT_FALSE(find(linkgauge::kProtocolTcp, clientPort, 5));
}

}  // namespace

namespace {

// Loading the library starts no sockets (that would happen under the loader
// lock); the first list does. Seen in a fresh process of this program, which
// has the library loaded from its start and runs only this check.
TEST(SocketsAtLoad, NotStartedUntilTheFirstList) {
  if (GetEnvironmentVariableW(L"LK_SOCKETS_CHILD", nullptr, 0)) {
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
    EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
    _CONNECTIONLIST list;
    EXPECT_EQ(0, WSACleanup());  // the list's start, undone
    return;
  }
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=SocketsAtLoad.*";
  SetEnvironmentVariableW(L"LK_SOCKETS_CHILD", L"1");
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"LK_SOCKETS_CHILD", nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 60000));
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(0u, code);
}

}  // namespace
