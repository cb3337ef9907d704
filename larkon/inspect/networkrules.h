// The texts of the network endpoints window and page, without windows: the
// address forms, the host columns and the creation time.
#pragma once

#include <windows.h>

#include <cstddef>

#include "linkgauge/linkgaugeabi.h"

namespace larkon {

// Which view a text is for: the window leaves UDP's remote column empty, the
// page shows "*"; only the page has the option to show numbers alone.
enum class ENDPOINTVIEW { Window, Page };

BOOL IsIp6Endpoint(DWORD protocol);
BOOL IsUdpEndpoint(DWORD protocol);

// "192.168.1.200" from an address in network order.
void FormatIp4(DWORD networkOrder, wchar_t* out, size_t cch);
// "[FE80:0:0:0:0:0:0:1]": eight groups, each two bytes high byte first.
void FormatIp6(const BYTE address[16], wchar_t* out, size_t cch);
// The local or remote address alone (no port), in its family's form.
void EndpointAddressText(const LG_ENDPOINT& e, BOOL remote, wchar_t* out, size_t cch);
// The host column: "name:port" when names are used and one is known, else
// "address:port"; the remote column of UDP is "" in the window, "*" on the page.
void EndpointHostText(const LG_ENDPOINT& e, BOOL remote, ENDPOINTVIEW view, BOOL useNames, wchar_t* out, size_t cch);
// The creation time: `todayFormat` (hour, minute, second, millisecond) on the
// day of `today`, else `dateFormat` (day, month, year, hour, minute, second).
void EndpointTimeText(const SYSTEMTIME& local, const SYSTEMTIME& today, const wchar_t* todayFormat,
                      const wchar_t* dateFormat, wchar_t* out, size_t cch);

}  // namespace larkon
