#include "larkon/inspect/networkrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

BOOL IsIp6Endpoint(DWORD protocol) { return (protocol & 1) != 0; }
BOOL IsUdpEndpoint(DWORD protocol) { return (protocol & ~DWORD(1)) == 16; }

void FormatIp4(DWORD networkOrder, wchar_t* out, size_t cch) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&networkOrder);
  quarl::FormatW(out, cch, L"%u.%u.%u.%u", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]), unsigned(b[3]));
}

void FormatIp6(const BYTE address[16], wchar_t* out, size_t cch) {
  unsigned g[8];
  for (int k = 0; k < 8; ++k) g[k] = unsigned(address[2 * k]) * 256u + address[2 * k + 1];
  quarl::FormatW(out, cch, L"[%X:%X:%X:%X:%X:%X:%X:%X]", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
}

void EndpointAddressText(const LG_ENDPOINT& e, BOOL remote, wchar_t* out, size_t cch) {
  if (IsIp6Endpoint(e.protocol))
    FormatIp6(remote ? e.remoteAddress6 : e.localAddress6, out, cch);
  else
    FormatIp4(remote ? e.remoteAddress : e.localAddress, out, cch);
}

void EndpointHostText(const LG_ENDPOINT& e, BOOL remote, ENDPOINTVIEW view, BOOL useNames, wchar_t* out,
                      size_t cch) {
  if (remote && IsUdpEndpoint(e.protocol)) {
    quarl::CopyW(out, cch, view == ENDPOINTVIEW::Page ? L"*" : L"");
    return;
  }
  const wchar_t* name = remote ? e.remoteName : e.localName;
  const unsigned port = unsigned(remote ? e.remotePort : e.localPort);
  if (useNames && name[0]) {
    quarl::FormatW(out, cch, L"%s:%u", name, port);
    return;
  }
  wchar_t address[64];
  EndpointAddressText(e, remote, address, 64);
  quarl::FormatW(out, cch, L"%s:%u", address, port);
}

void EndpointTimeText(const SYSTEMTIME& t, const SYSTEMTIME& today, const wchar_t* todayFormat,
                      const wchar_t* dateFormat, wchar_t* out, size_t cch) {
  if (t.wYear == today.wYear && t.wMonth == today.wMonth && t.wDay == today.wDay)
    quarl::FormatW(out, cch, todayFormat, int(t.wHour), int(t.wMinute), int(t.wSecond), int(t.wMilliseconds));
  else
    quarl::FormatW(out, cch, dateFormat, int(t.wDay), int(t.wMonth), int(t.wYear), int(t.wHour), int(t.wMinute),
                   int(t.wSecond));
}

}  // namespace larkon
