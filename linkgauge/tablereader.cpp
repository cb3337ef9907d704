#include "linkgauge/tablereader.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "linkgauge/connectionlist.h"

namespace linkgauge {

namespace {

// Ports come in the low 16 bits, in network order.
DWORD Port(DWORD raw) { return DWORD(((raw & 0xFF) << 8) | ((raw >> 8) & 0xFF)); }

ULONGLONG Time(const LARGE_INTEGER& t) { return ULONGLONG(t.QuadPart); }

template <class Table, class Row, class Fill>
size_t ParseRows(const BYTE* data, size_t bytes, Fill fill, void (*add)(void*, const ENDPOINTROW&), void* context) {
  constexpr size_t kRowsAt = offsetof(Table, table);
  if (!data || bytes < sizeof(DWORD)) return 0;
  DWORD entries;
  memcpy(&entries, data, sizeof entries);
  if (bytes < kRowsAt) return 0;
  size_t rows = (bytes - kRowsAt) / sizeof(Row);
  if (entries < rows) rows = entries;
  for (size_t i = 0; i < rows; ++i) {
    Row r;
    memcpy(&r, data + kRowsAt + i * sizeof(Row), sizeof r);
    ENDPOINTROW e = {};
    fill(r, e);
    add(context, e);
  }
  return rows;
}

}  // namespace

size_t ParseEndpointTable(DWORD protocol, const BYTE* data, size_t bytes,
                          void (*add)(void* context, const ENDPOINTROW& row), void* context) {
  switch (protocol) {
    case kProtocolTcp:
      return ParseRows<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(
          data, bytes,
          [](const MIB_TCPROW_OWNER_MODULE& r, ENDPOINTROW& e) {
            e.protocol = kProtocolTcp;
            e.pid = r.dwOwningPid;
            e.state = r.dwState;
            e.created = Time(r.liCreateTimestamp);
            e.localAddress = r.dwLocalAddr;
            e.localPort = Port(r.dwLocalPort);
            e.remoteAddress = r.dwRemoteAddr;
            e.remotePort = Port(r.dwRemotePort);
          },
          add, context);
    case kProtocolTcp6:
      return ParseRows<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(
          data, bytes,
          [](const MIB_TCP6ROW_OWNER_MODULE& r, ENDPOINTROW& e) {
            e.protocol = kProtocolTcp6;
            e.pid = r.dwOwningPid;
            e.state = r.dwState;
            e.created = Time(r.liCreateTimestamp);
            memcpy(e.local6, r.ucLocalAddr, 16);
            e.localPort = Port(r.dwLocalPort);
            memcpy(e.remote6, r.ucRemoteAddr, 16);
            e.remotePort = Port(r.dwRemotePort);
          },
          add, context);
    case kProtocolUdp:
      return ParseRows<MIB_UDPTABLE_OWNER_MODULE, MIB_UDPROW_OWNER_MODULE>(
          data, bytes,
          [](const MIB_UDPROW_OWNER_MODULE& r, ENDPOINTROW& e) {
            e.protocol = kProtocolUdp;
            e.pid = r.dwOwningPid;
            e.created = Time(r.liCreateTimestamp);
            e.localAddress = r.dwLocalAddr;
            e.localPort = Port(r.dwLocalPort);
          },
          add, context);
    case kProtocolUdp6:
      return ParseRows<MIB_UDP6TABLE_OWNER_MODULE, MIB_UDP6ROW_OWNER_MODULE>(
          data, bytes,
          [](const MIB_UDP6ROW_OWNER_MODULE& r, ENDPOINTROW& e) {
            e.protocol = kProtocolUdp6;
            e.pid = r.dwOwningPid;
            e.created = Time(r.liCreateTimestamp);
            memcpy(e.local6, r.ucLocalAddr, 16);
            e.localPort = Port(r.dwLocalPort);
          },
          add, context);
  }
  return 0;
}

}  // namespace linkgauge
