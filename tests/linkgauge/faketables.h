// Fake endpoint tables for the network library's table seam: rows given as
// plain records, answered in the system's layouts, with the sizing, growth
// and failures a test asks for.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "linkgauge/connectionlist.h"
#include "linkgauge/tablereader.h"

namespace lgfake {

using linkgauge::ENDPOINTROW;

inline DWORD Ip(BYTE a, BYTE b, BYTE c, BYTE d) { return DWORD(a) | DWORD(b) << 8 | DWORD(c) << 16 | DWORD(d) << 24; }
inline DWORD NetPort(DWORD port) { return ((port & 0xFF) << 8) | ((port >> 8) & 0xFF); }

inline ENDPOINTROW Tcp(DWORD pid, DWORD local, DWORD lport, DWORD remote, DWORD rport, DWORD state, ULONGLONG created = 0) {
  ENDPOINTROW r = {};
  r.protocol = linkgauge::kProtocolTcp;
  r.pid = pid;
  r.state = state;
  r.created = created;
  r.localAddress = local;
  r.localPort = lport;
  r.remoteAddress = remote;
  r.remotePort = rport;
  return r;
}
inline ENDPOINTROW Udp(DWORD pid, DWORD local, DWORD lport, ULONGLONG created = 0) {
  ENDPOINTROW r = {};
  r.protocol = linkgauge::kProtocolUdp;
  r.pid = pid;
  r.created = created;
  r.localAddress = local;
  r.localPort = lport;
  return r;
}
inline ENDPOINTROW Six(DWORD protocol, DWORD pid, BYTE lastByte, DWORD lport, DWORD state = 0) {
  ENDPOINTROW r = {};
  r.protocol = protocol;
  r.pid = pid;
  r.state = state;
  r.local6[0] = 0x20;
  r.local6[1] = 0x01;
  r.local6[15] = lastByte;
  r.localPort = lport;
  return r;
}

// What the fake table functions answer.
struct Tables {
  std::vector<ENDPOINTROW> rows;
  DWORD firstAnswer4 = ERROR_INSUFFICIENT_BUFFER, firstAnswer6 = ERROR_INSUFFICIENT_BUFFER;
  int growths = 0;          // further "too small" answers, each with a larger table
  bool secondFails = false;
  DWORD extraCount = 0;     // added to the entry count the table claims
  int calls = 0;
};
inline Tables* g_tables;

template <class Table, class Row>
std::vector<BYTE> Build(DWORD protocol, const std::vector<ENDPOINTROW>& rows, DWORD extraCount) {
  std::vector<Row> out;
  for (const ENDPOINTROW& e : rows) {
    if (e.protocol != protocol) continue;
    Row r = {};
    if constexpr (std::is_same_v<Row, MIB_TCPROW_OWNER_MODULE>) {
      r.dwState = e.state;
      r.dwLocalAddr = e.localAddress;
      r.dwLocalPort = NetPort(e.localPort);
      r.dwRemoteAddr = e.remoteAddress;
      r.dwRemotePort = NetPort(e.remotePort);
    } else if constexpr (std::is_same_v<Row, MIB_TCP6ROW_OWNER_MODULE>) {
      r.dwState = e.state;
      memcpy(r.ucLocalAddr, e.local6, 16);
      r.dwLocalPort = NetPort(e.localPort);
      memcpy(r.ucRemoteAddr, e.remote6, 16);
      r.dwRemotePort = NetPort(e.remotePort);
    } else if constexpr (std::is_same_v<Row, MIB_UDPROW_OWNER_MODULE>) {
      r.dwLocalAddr = e.localAddress;
      r.dwLocalPort = NetPort(e.localPort);
    } else {
      memcpy(r.ucLocalAddr, e.local6, 16);
      r.dwLocalPort = NetPort(e.localPort);
    }
    r.dwOwningPid = e.pid;
    r.liCreateTimestamp.QuadPart = LONGLONG(e.created);
    out.push_back(r);
  }
  std::vector<BYTE> bytes(offsetof(Table, table) + out.size() * sizeof(Row), 0);
  const DWORD count = DWORD(out.size()) + extraCount;
  memcpy(bytes.data(), &count, sizeof count);
  if (!out.empty()) memcpy(bytes.data() + offsetof(Table, table), out.data(), out.size() * sizeof(Row));
  return bytes;
}

inline DWORD Answer(const std::vector<BYTE>& table, PVOID buffer, PDWORD size, ULONG family) {
  Tables& t = *g_tables;
  ++t.calls;
  const DWORD need = DWORD(table.size());
  if (*size == 4) {
    const DWORD first = family == AF_INET ? t.firstAnswer4 : t.firstAnswer6;
    *size = need + DWORD(t.growths) * 64;
    return first;
  }
  if (t.growths > 0) {
    --t.growths;
    *size = need + DWORD(t.growths) * 64 + 64;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (t.secondFails) return ERROR_INVALID_PARAMETER;
  if (*size < need) {
    *size = need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(buffer, table.data(), need);
  return NO_ERROR;
}

inline DWORD WINAPI FakeTcp(PVOID buffer, PDWORD size, BOOL, ULONG family, int, ULONG) {
  const Tables& t = *g_tables;
  return Answer(family == AF_INET ? Build<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(linkgauge::kProtocolTcp, t.rows, t.extraCount)
                                  : Build<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(linkgauge::kProtocolTcp6, t.rows, t.extraCount),
                buffer, size, family);
}
inline DWORD WINAPI FakeUdp(PVOID buffer, PDWORD size, BOOL, ULONG family, int, ULONG) {
  const Tables& t = *g_tables;
  return Answer(family == AF_INET ? Build<MIB_UDPTABLE_OWNER_MODULE, MIB_UDPROW_OWNER_MODULE>(linkgauge::kProtocolUdp, t.rows, t.extraCount)
                                  : Build<MIB_UDP6TABLE_OWNER_MODULE, MIB_UDP6ROW_OWNER_MODULE>(linkgauge::kProtocolUdp6, t.rows, t.extraCount),
                buffer, size, family);
}

}  // namespace lgfake
