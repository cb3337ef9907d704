#include "linkgauge/connectionlist.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <new>
#include <vector>

#include "linkgauge/lgseams.h"
#include "linkgauge/nameresolver.h"
#include "linkgauge/tablereader.h"
#include "quarl/base/once.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"

namespace linkgauge {

namespace {

constexpr uint32_t kObjectSig1 = quarl::Sig('L', 'G', 'C', 'O');
constexpr uint32_t kObjectSig2 = quarl::Sig('N', 'N', 'O', 'B');
constexpr uint32_t kListSig1 = quarl::Sig('L', 'G', 'C', 'O');
constexpr uint32_t kListSig2 = quarl::Sig('N', 'L', 'S', 'T');
constexpr ULONG kFamily4 = 2, kFamily6 = 23;
constexpr DWORD kStateListen = 2, kStateEstablished = 5;

const BYTE kNoAddress[16] = {};

volatile LONG g_socketsOnce;
// The table functions lists bind: the system's unless a test set others.
LG_TABLEFUNCTIONS g_tables;
bool g_tablesSet;

bool IsIp6(DWORD protocol) { return (protocol & 1) != 0; }
bool IsTcp(DWORD protocol) { return protocol == kProtocolTcp || protocol == kProtocolTcp6; }
int Family(DWORD protocol) { return IsIp6(protocol) ? AF_INET6 : AF_INET; }

void LocalTime(ULONGLONG created, SYSTEMTIME* out) {
  ZeroMemory(out, sizeof *out);
  if (!created) return;
  FILETIME utc, local;
  utc.dwLowDateTime = DWORD(created);
  utc.dwHighDateTime = DWORD(created >> 32);
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, out)) ZeroMemory(out, sizeof *out);
}

bool SameEndpoint(const _CONNECTIONOBJECT& o, const ENDPOINTROW& r) {
  if (o.protocol != r.protocol || o.ownerPid != r.pid || o.created != r.created || o.localPort != r.localPort)
    return false;
  if (IsIp6(r.protocol) ? memcmp(o.localAddress6, r.local6, 16) != 0 : o.localAddress != r.localAddress) return false;
  if (!IsTcp(r.protocol)) return true;
  if (o.remotePort != r.remotePort) return false;
  return IsIp6(r.protocol) ? memcmp(o.remoteAddress6, r.remote6, 16) == 0 : o.remoteAddress == r.remoteAddress;
}

const BYTE* LocalBytes(const _CONNECTIONOBJECT& o) {
  return IsIp6(o.protocol) ? o.localAddress6 : reinterpret_cast<const BYTE*>(&o.localAddress);
}
const BYTE* RemoteBytes(const _CONNECTIONOBJECT& o) {
  return IsIp6(o.protocol) ? o.remoteAddress6 : reinterpret_cast<const BYTE*>(&o.remoteAddress);
}
bool HasRemote(const _CONNECTIONOBJECT& o) {
  if (!IsTcp(o.protocol)) return false;
  return IsIp6(o.protocol) ? memcmp(o.remoteAddress6, kNoAddress, 16) != 0 : o.remoteAddress != 0;
}

// One table: sized by a 4-byte call that must say "too small", then read,
// sized again while it keeps growing. The bytes and their count, or false.
struct TABLE {
  std::vector<BYTE> bytes;
};
template <class Fn>
bool ReadTable(Fn fn, ULONG family, int tableClass, TABLE* out) {
  DWORD probe[1] = {};
  DWORD size = sizeof probe;
  if (fn(probe, &size, TRUE, family, tableClass, 0) != ERROR_INSUFFICIENT_BUFFER) return false;
  for (int tries = 0; tries < 4; ++tries) {
    if (size < sizeof(DWORD) || size > 64u * 1024 * 1024) return false;
    out->bytes.assign(size, 0);
    DWORD got = size;
    const DWORD r = fn(out->bytes.data(), &got, TRUE, family, tableClass, 0);
    if (r == NO_ERROR) return true;
    if (r != ERROR_INSUFFICIENT_BUFFER) return false;
    size = got > size ? got : size + size / 4 + 64;
  }
  return false;
}

void AddRow(void* context, const ENDPOINTROW& row) { static_cast<std::vector<ENDPOINTROW>*>(context)->push_back(row); }

}  // namespace

// ---- the endpoint object ------------------------------------------------------------------

_CONNECTIONOBJECT::_CONNECTIONOBJECT() {
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  Init();
}
_CONNECTIONOBJECT::~_CONNECTIONOBJECT() { Delete(); }
_CONNECTIONOBJECT::_CONNECTIONOBJECT(const _CONNECTIONOBJECT& other) {
  memcpy(static_cast<void*>(this), &other, sizeof *this);
}
_CONNECTIONOBJECT& _CONNECTIONOBJECT::operator=(const _CONNECTIONOBJECT& other) {
  if (this != &other) memcpy(static_cast<void*>(this), &other, sizeof *this);
  return *this;
}

BOOL _CONNECTIONOBJECT::Init() {
  if (IsClassReady()) return TRUE;
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  quarl::HeaderSet(header, kObjectSig1, kObjectSig2, QUARL_CALLER_ADDRESS(), sizeof *this);
  return TRUE;
}
BOOL _CONNECTIONOBJECT::ReInit() {
  Delete();
  return Init();
}
BOOL _CONNECTIONOBJECT::Delete() {
  quarl::HeaderMarkDeleted(header);
  return TRUE;
}
BOOL _CONNECTIONOBJECT::IsClassReady() const { return quarl::HeaderIs(header, kObjectSig1, kObjectSig2); }

DWORD _CONNECTIONOBJECT::GetProtocol() const { return IsClassReady() ? protocol : 0; }
DWORD _CONNECTIONOBJECT::GetOwnerProcessID() const { return IsClassReady() ? ownerPid : 0; }
DWORD _CONNECTIONOBJECT::GetState() const { return IsClassReady() ? state : 0; }
DWORD _CONNECTIONOBJECT::GetLocalAddress() const { return IsClassReady() ? localAddress : 0; }
DWORD _CONNECTIONOBJECT::GetLocalPort() const { return IsClassReady() ? localPort : 0; }
DWORD _CONNECTIONOBJECT::GetRemoteAddress() const { return IsClassReady() ? remoteAddress : 0; }
DWORD _CONNECTIONOBJECT::GetRemotePort() const { return IsClassReady() ? remotePort : 0; }
const wchar_t* _CONNECTIONOBJECT::GetLocalHostname() const { return IsClassReady() ? localName : L""; }
const wchar_t* _CONNECTIONOBJECT::GetRemoteHostname() const { return IsClassReady() ? remoteName : L""; }
const BYTE* _CONNECTIONOBJECT::GetLocalIP6Address() const { return IsClassReady() ? localAddress6 : kNoAddress; }
const BYTE* _CONNECTIONOBJECT::GetRemoteIP6Address() const { return IsClassReady() ? remoteAddress6 : kNoAddress; }
ULONGLONG _CONNECTIONOBJECT::GetCreationTimeLi() const { return IsClassReady() ? created : 0; }
SYSTEMTIME _CONNECTIONOBJECT::GetCreationTime() const {
  SYSTEMTIME t = {};
  if (IsClassReady()) t = createdLocal;
  return t;
}
DWORD _CONNECTIONOBJECT::GetGenericID() const { return IsClassReady() ? genericId : 0; }

const wchar_t* _CONNECTIONOBJECT::GetProtocolStr() const {
  if (!IsClassReady()) return L"";
  switch (protocol) {
    case kProtocolTcp:
      return L"TCP";
    case kProtocolTcp6:
      return L"TCPV6";
    case kProtocolUdp:
      return L"UDP";
    case kProtocolUdp6:
      return L"UDPV6";
  }
  return L"";
}

const wchar_t* _CONNECTIONOBJECT::GetStateStr() const {
  static const wchar_t* const kStates[] = {L"CLOSED",     L"LISTEN",     L"SYN-SENT", L"SYN-RCVD",
                                           L"ESTABLISHED", L"FIN-WAIT1", L"FIN-WAIT2", L"CLOSE-WAIT",
                                           L"CLOSING",    L"LAST-ACK",   L"TIME-WAIT", L"DELETE-TCB"};
  if (!IsClassReady() || state < 1 || state > 12) return L"";
  return kStates[state - 1];
}

DWORD _CONNECTIONOBJECT::ComputeGenericID() const {
  if (!IsClassReady()) return 0;
  uint32_t g = (uint32_t(remotePort) + uint32_t(ownerPid)) * 256u;
  for (BYTE b : localAddress6) g += b;
  for (BYTE b : remoteAddress6) g += b;
  g *= 256u;
  g += (uint32_t(protocol) * 0x11100u) | uint32_t(localAddress);
  g += uint32_t(remoteAddress);
  g += uint32_t(localPort);
  return g;
}

BOOL _CONNECTIONOBJECT::ResolveAddressesAsync() {
  if (!IsClassReady() || remoteStarted || !HasRemote(*this)) return TRUE;
  if (QueryHostName(Family(protocol), RemoteBytes(*this), true, nullptr, 0) != kNameUnasked) remoteStarted = TRUE;
  return TRUE;
}

// ---- the list ---------------------------------------------------------------------------------

_CONNECTIONLIST::_CONNECTIONLIST() {
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  Init();
}
_CONNECTIONLIST::~_CONNECTIONLIST() { Delete(); }

BOOL _CONNECTIONLIST::IsClassReady() const { return quarl::HeaderIs(header, kListSig1, kListSig2); }

BOOL _CONNECTIONLIST::Init() {
  if (IsClassReady()) return TRUE;
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  // Sockets start with the first list, never while the library is attached
  // (the loader lock is held then).
  quarl::RunOnce(&g_socketsOnce, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (g_tablesSet) {
    getTcpTable = reinterpret_cast<void*>(g_tables.tcp);
    getUdpTable = reinterpret_cast<void*>(g_tables.udp);
  } else if (HMODULE iphlp = LoadLibraryW(L"iphlpapi.dll")) {
    getTcpTable = reinterpret_cast<void*>(quarl::BindProc<LG_PFN_GetExtendedTcpTable>(iphlp, "GetExtendedTcpTable"));
    getUdpTable = reinterpret_cast<void*>(quarl::BindProc<LG_PFN_GetExtendedUdpTable>(iphlp, "GetExtendedUdpTable"));
  }
  InitializeCriticalSection(&lock);
  quarl::HeaderSet(header, kListSig1, kListSig2, QUARL_CALLER_ADDRESS(), sizeof *this);
  return TRUE;
}

BOOL _CONNECTIONLIST::Delete() {
  if (!IsClassReady()) return TRUE;
  quarl::HeaderMarkDeleted(header);
  if (resolverThread) {
    // A pass only copies names and asks for lookups; it never waits on one.
    WaitForSingleObject(resolverThread, 3000);
    CloseHandle(resolverThread);
    resolverThread = nullptr;
  }
  EnterCriticalSection(&lock);
  for (DWORD i = 0; i < count && i < kMaxConnections; ++i) {
    delete items[i];
    items[i] = nullptr;
  }
  count = established = listening = 0;
  LeaveCriticalSection(&lock);
  DeleteCriticalSection(&lock);
  return TRUE;
}

BOOL _CONNECTIONLIST::ReInit() {
  Delete();
  return Init();
}

BOOL _CONNECTIONLIST::QuerySystemList() { return QueryProcessList(kAllProcesses); }

BOOL _CONNECTIONLIST::QueryProcessList(DWORD pid) {
  if (!IsClassReady()) return FALSE;
  struct SOURCE {
    DWORD protocol;
    bool tcp;
    ULONG family;
    int tableClass;
  };
  static const SOURCE kSources[] = {
      {kProtocolUdp6, false, kFamily6, UDP_TABLE_OWNER_MODULE},
      {kProtocolUdp, false, kFamily4, UDP_TABLE_OWNER_MODULE},
      {kProtocolTcp6, true, kFamily6, TCP_TABLE_OWNER_MODULE_ALL},
      {kProtocolTcp, true, kFamily4, TCP_TABLE_OWNER_MODULE_ALL},
  };
  std::vector<ENDPOINTROW> rows;
  BOOL ok = TRUE;
  bool keep[18] = {};  // protocols whose table failed: their items stay
  for (const SOURCE& s : kSources) {
    void* fn = s.tcp ? getTcpTable : getUdpTable;
    if (!fn) continue;
    TABLE table;
    const bool read = s.tcp ? ReadTable(reinterpret_cast<LG_PFN_GetExtendedTcpTable>(fn), s.family, s.tableClass, &table)
                            : ReadTable(reinterpret_cast<LG_PFN_GetExtendedUdpTable>(fn), s.family, s.tableClass, &table);
    if (!read) {
      keep[s.protocol] = true;
      if (s.family == kFamily4) ok = FALSE;
      continue;
    }
    ParseEndpointTable(s.protocol, table.bytes.data(), table.bytes.size(), AddRow, &rows);
  }

  EnterCriticalSection(&lock);
  for (DWORD i = 0; i < count; ++i) items[i]->seen = keep[items[i]->protocol & 0x11];
  // Each row takes one item not seen yet in this refresh: identical rows are
  // separate endpoints and stay separate items.
  std::vector<const ENDPOINTROW*> fresh;
  for (const ENDPOINTROW& r : rows) {
    if (pid != kAllProcesses && r.pid != pid) continue;
    _CONNECTIONOBJECT* match = nullptr;
    for (DWORD i = 0; i < count && !match; ++i)
      if (!items[i]->seen && SameEndpoint(*items[i], r)) match = items[i];
    if (!match) {
      fresh.push_back(&r);
      continue;
    }
    match->seen = TRUE;
    LocalTime(r.created, &match->createdLocal);
    if (IsTcp(r.protocol)) match->state = r.state;
  }
  // The gone first, so that their room serves the new.
  DWORD kept = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (items[i]->seen) {
      items[kept++] = items[i];
    } else {
      retired[retiredNext++ % kMaxConnections] = items[i]->genericId;
      delete items[i];
    }
  }
  for (DWORD i = kept; i < count; ++i) items[i] = nullptr;
  count = kept;
  bool full = false;
  for (const ENDPOINTROW* r : fresh) {
    if (count >= kMaxConnections) {
      full = true;
      break;
    }
    auto o = new (std::nothrow) _CONNECTIONOBJECT;
    if (!o) break;
    o->protocol = r->protocol;
    o->ownerPid = r->pid;
    o->created = r->created;
    LocalTime(r->created, &o->createdLocal);
    o->state = IsTcp(r->protocol) ? r->state : 0;
    o->localAddress = r->localAddress;
    o->localPort = r->localPort;
    memcpy(o->localAddress6, r->local6, 16);
    if (IsTcp(r->protocol)) {
      o->remoteAddress = r->remoteAddress;
      o->remotePort = r->remotePort;
      memcpy(o->remoteAddress6, r->remote6, 16);
    }
    o->seen = TRUE;
    // The formula's value, moved on past any ID the list already uses (and 0).
    DWORD id = o->ComputeGenericID();
    for (;;) {
      bool used = id == 0;
      for (DWORD i = 0; i < count && !used; ++i) used = items[i]->genericId == id;
      for (DWORD i = 0; i < kMaxConnections && !used; ++i) used = retired[i] == id;
      if (!used) break;
      ++id;
    }
    o->genericId = id;
    items[count++] = o;
  }
  established = listening = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!IsTcp(items[i]->protocol)) continue;
    if (items[i]->state == kStateEstablished) ++established;
    if (items[i]->state == kStateListen) ++listening;
  }
  // Names that arrived meanwhile, without asking for more.
  for (DWORD i = 0; i < count; ++i) {
    _CONNECTIONOBJECT& o = *items[i];
    if (!o.localResolved &&
        QueryHostName(Family(o.protocol), LocalBytes(o), false, o.localName, 128) >= kNameResolved)
      o.localResolved = TRUE;
    if (HasRemote(o) && !o.remoteName[0]) QueryHostName(Family(o.protocol), RemoteBytes(o), false, o.remoteName, 130);
  }
  LeaveCriticalSection(&lock);
  if (full) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  return ok;
}

DWORD _CONNECTIONLIST::GetItemCount() { return IsClassReady() ? count : 0; }
DWORD _CONNECTIONLIST::GetCountEstablished() { return IsClassReady() ? established : 0; }
DWORD _CONNECTIONLIST::GetCountListening() { return IsClassReady() ? listening : 0; }

_CONNECTIONOBJECT _CONNECTIONLIST::GetItem(DWORD index) {
  _CONNECTIONOBJECT copy;
  copy.Delete();
  if (!IsClassReady() || index >= kMaxConnections) return copy;
  EnterCriticalSection(&lock);
  if (index < count && items[index]) copy = *items[index];
  LeaveCriticalSection(&lock);
  return copy;
}

DWORD _CONNECTIONLIST::SearchItemGID(DWORD id) {
  if (!IsClassReady() || id == 0) return kNoItem;
  DWORD found = kNoItem;
  EnterCriticalSection(&lock);
  for (DWORD i = 0; i < count && found == kNoItem; ++i)
    if (items[i]->genericId == id) found = i;
  LeaveCriticalSection(&lock);
  return found;
}

BOOL _CONNECTIONLIST::ResolveAddresses() {
  if (!IsClassReady()) return FALSE;
  EnterCriticalSection(&lock);
  for (DWORD i = 0; i < count; ++i) {
    _CONNECTIONOBJECT& o = *items[i];
    // Each address is asked once per process: a failed one stays failed.
    if (!o.localResolved &&
        QueryHostName(Family(o.protocol), LocalBytes(o), true, o.localName, 128) >= kNameResolved)
      o.localResolved = TRUE;
    if (!HasRemote(o) || o.remoteName[0]) continue;
    const NAMESTATE remote = QueryHostName(Family(o.protocol), RemoteBytes(o), true, o.remoteName, 130);
    if (remote != kNameUnasked) o.remoteStarted = TRUE;
  }
  LeaveCriticalSection(&lock);
  return TRUE;
}

DWORD WINAPI _CONNECTIONLIST::ResolveAddressesThread(LPVOID param) {
  auto list = static_cast<_CONNECTIONLIST*>(param);
  list->ResolveAddresses();
  InterlockedExchange(&list->passRunning, 0);
  return 0;
}

BOOL _CONNECTIONLIST::ResolveAddressesAsync() {
  if (!IsClassReady()) return FALSE;
  // Claimed before the thread starts: a second call cannot slip in between.
  if (InterlockedCompareExchange(&passRunning, 1, 0) != 0) return TRUE;
  if (resolverThread) {
    WaitForSingleObject(resolverThread, INFINITE);  // it has cleared the flag: it is ending
    CloseHandle(resolverThread);
    resolverThread = nullptr;
  }
  resolverThread = CreateThread(nullptr, 0, ResolveAddressesThread, this, 0, nullptr);
  if (!resolverThread) {
    InterlockedExchange(&passRunning, 0);
    return FALSE;
  }
  return TRUE;
}

}  // namespace linkgauge

void LG_SetTableFunctions(const LG_TABLEFUNCTIONS* functions) {
  linkgauge::g_tablesSet = functions != nullptr;
  linkgauge::g_tables = functions ? *functions : LG_TABLEFUNCTIONS{};
}

// ---- the plain entry points ---------------------------------------------------------------

#include "linkgauge/linkgaugeabi.h"

namespace {

using linkgauge::_CONNECTIONLIST;
using linkgauge::_CONNECTIONOBJECT;

void* CreateList() { return new (std::nothrow) _CONNECTIONLIST; }
void DeleteList(void* list) { delete static_cast<_CONNECTIONLIST*>(list); }
BOOL Query(void* list, DWORD pid) { return list && static_cast<_CONNECTIONLIST*>(list)->QueryProcessList(pid); }
BOOL Resolve(void* list) { return list && static_cast<_CONNECTIONLIST*>(list)->ResolveAddresses(); }
DWORD Count(void* list) { return list ? static_cast<_CONNECTIONLIST*>(list)->GetItemCount() : 0; }
DWORD Search(void* list, DWORD id) { return list ? static_cast<_CONNECTIONLIST*>(list)->SearchItemGID(id) : linkgauge::kNoItem; }

BOOL Item(void* list, DWORD index, LG_ENDPOINT* out) {
  if (!out) return FALSE;
  ZeroMemory(out, sizeof *out);
  if (!list) return FALSE;
  const _CONNECTIONOBJECT o = static_cast<_CONNECTIONLIST*>(list)->GetItem(index);
  if (!o.IsClassReady()) return FALSE;
  out->protocol = o.protocol;
  out->ownerPid = o.ownerPid;
  out->state = o.state;
  out->genericId = o.genericId;
  out->created = o.created;
  out->createdLocal = o.createdLocal;
  out->localAddress = o.localAddress;
  out->localPort = o.localPort;
  out->remoteAddress = o.remoteAddress;
  out->remotePort = o.remotePort;
  memcpy(out->localAddress6, o.localAddress6, 16);
  memcpy(out->remoteAddress6, o.remoteAddress6, 16);
  quarl::CopyW(out->localName, 128, o.localName);
  quarl::CopyW(out->remoteName, 130, o.remoteName);
  return TRUE;
}

const wchar_t* StateText(DWORD state) {
  _CONNECTIONOBJECT o;
  o.state = state;
  return o.GetStateStr();
}
const wchar_t* ProtocolText(DWORD protocol) {
  _CONNECTIONOBJECT o;
  o.protocol = protocol;
  return o.GetProtocolStr();
}

const LG_API kApi = {sizeof(LG_API), CreateList, DeleteList, Query, Resolve, Count, Item, Search, StateText, ProtocolText};

}  // namespace

extern "C" LINKGAUGE_API const LG_API* LG_GetApi() { return &kApi; }
