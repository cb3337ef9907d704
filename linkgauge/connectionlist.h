// The network connection library: the TCP and UDP endpoints of the system or of
// one process, over IPv4 and IPv6, kept as one object per endpoint across
// refreshes, with host names looked up in the background.
#pragma once

#include <windows.h>

#include "linkgauge/linkgaugeapi.h"
#include "quarl/base/objhdr.h"

namespace linkgauge {

// Protocols: bit 0 set means IPv6.
constexpr DWORD kProtocolTcp = 0;
constexpr DWORD kProtocolTcp6 = 1;
constexpr DWORD kProtocolUdp = 16;
constexpr DWORD kProtocolUdp6 = 17;
// QueryProcessList's PID for the endpoints of every process.
constexpr DWORD kAllProcesses = 0xFFFFFFFF;
constexpr DWORD kMaxConnections = 1024;
constexpr DWORD kNoItem = 0xFFFFFFFF;

class LINKGAUGE_API _CONNECTIONOBJECT {
 public:
  _CONNECTIONOBJECT();
  ~_CONNECTIONOBJECT();
  _CONNECTIONOBJECT(const _CONNECTIONOBJECT& other);
  _CONNECTIONOBJECT& operator=(const _CONNECTIONOBJECT& other);

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  DWORD GetProtocol() const;
  DWORD GetOwnerProcessID() const;
  DWORD GetState() const;
  DWORD GetLocalAddress() const;
  DWORD GetLocalPort() const;
  DWORD GetRemoteAddress() const;
  DWORD GetRemotePort() const;
  const wchar_t* GetLocalHostname() const;
  const wchar_t* GetRemoteHostname() const;
  const BYTE* GetLocalIP6Address() const;
  const BYTE* GetRemoteIP6Address() const;
  ULONGLONG GetCreationTimeLi() const;
  SYSTEMTIME GetCreationTime() const;
  const wchar_t* GetProtocolStr() const;
  const wchar_t* GetStateStr() const;
  // The endpoint's ID in its list: fixed at its first refresh, unique among the
  // list's items, never 0 (0 is an object that is not ready).
  DWORD GetGenericID() const;
  // The formula the ID starts from (the list moves it on where it is taken).
  DWORD ComputeGenericID() const;

  // Asks for the remote host name in the background, once; the name arrives
  // with a later ResolveAddresses of the list. TRUE.
  BOOL ResolveAddressesAsync();

  quarl::OBJHEADER header;
  DWORD protocol;
  DWORD ownerPid;
  ULONGLONG created;
  SYSTEMTIME createdLocal;
  DWORD state;
  BOOL localResolved;
  wchar_t localName[128];
  DWORD localAddress;  // network byte order
  DWORD localPort;     // host byte order
  BOOL remoteStarted;
  wchar_t remoteName[130];
  DWORD remoteAddress;
  DWORD remotePort;
  BYTE localAddress6[16];
  BYTE remoteAddress6[16];
  BOOL seen;
  DWORD genericId;
};

class LINKGAUGE_API _CONNECTIONLIST {
 public:
  _CONNECTIONLIST();
  ~_CONNECTIONLIST();
  // Two lists never share their lock, thread and items.
  _CONNECTIONLIST(const _CONNECTIONLIST&) = delete;
  _CONNECTIONLIST& operator=(const _CONNECTIONLIST&) = delete;

  BOOL Init();
  // Waits at most 3 s for a running pass, frees the items, then the lock.
  BOOL Delete();
  BOOL ReInit();
  BOOL IsClassReady() const;

  // One refresh with the endpoints of a process (kAllProcesses: all). FALSE
  // when a table could not be read (the items of its protocol are kept) or,
  // with ERROR_MORE_DATA as the last error, when more endpoints exist than
  // the list holds (the first ones are listed).
  BOOL QueryProcessList(DWORD pid);
  BOOL QuerySystemList();

  DWORD GetItemCount();
  DWORD GetCountEstablished();
  DWORD GetCountListening();
  // A copy of the item; an object that is not ready for a slot without one.
  _CONNECTIONOBJECT GetItem(DWORD index);
  DWORD SearchItemGID(DWORD id);

  // Starts a pass on a thread of its own unless one runs (TRUE), FALSE when
  // no thread could start.
  BOOL ResolveAddressesAsync();
  // One pass on the calling thread: names that have arrived are written into
  // their items, addresses not asked yet are asked (at most a few lookups run
  // at once; the pass never waits for one). TRUE.
  BOOL ResolveAddresses();
  static DWORD WINAPI ResolveAddressesThread(LPVOID list);

  quarl::OBJHEADER header;
  HANDLE resolverThread;
  void* getTcpTable;
  void* getUdpTable;
  CRITICAL_SECTION lock;
  DWORD established;
  DWORD listening;
  DWORD count;
  _CONNECTIONOBJECT* items[kMaxConnections];
  volatile LONG passRunning;
  // IDs of endpoints gone lately: a new endpoint does not take one at once, so
  // a view does not take it for the old one.
  DWORD retired[kMaxConnections];
  DWORD retiredNext;
};

}  // namespace linkgauge
