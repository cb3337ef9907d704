// The system's endpoint tables as plain rows: the four table layouts (TCP and
// UDP, IPv4 and IPv6, with owner module) read within the bytes returned.
#pragma once

#include <windows.h>

#include <cstddef>

namespace linkgauge {

struct ENDPOINTROW {
  DWORD protocol;
  DWORD pid;
  DWORD state;  // 0 for UDP
  ULONGLONG created;
  DWORD localAddress, localPort;    // network order; host order
  DWORD remoteAddress, remotePort;  // 0 for UDP
  BYTE local6[16], remote6[16];
};

// The rows of a table of that protocol, `bytes` long: the entry count is read
// only when its four bytes are there, and only whole rows inside the bytes are
// handed to `add`. The number of rows handed over.
size_t ParseEndpointTable(DWORD protocol, const BYTE* data, size_t bytes,
                          void (*add)(void* context, const ENDPOINTROW& row), void* context);

}  // namespace linkgauge
