// The network connection library as the main program binds it: a table of
// plain C entry points reached through one exported function, so that the
// program loads the library when it needs it and never imports it.
#pragma once

#include <windows.h>

// One endpoint as a plain record (a copy; names as far as known).
struct LG_ENDPOINT {
  DWORD protocol;  // 0 TCP, 1 TCPv6, 16 UDP, 17 UDPv6
  DWORD ownerPid;
  DWORD state;     // 0 for UDP
  DWORD genericId;
  ULONGLONG created;
  SYSTEMTIME createdLocal;
  DWORD localAddress, localPort;    // network order; host order
  DWORD remoteAddress, remotePort;
  BYTE localAddress6[16], remoteAddress6[16];
  wchar_t localName[128];
  wchar_t remoteName[130];
};

struct LG_API {
  DWORD size;  // sizeof(LG_API) of the library
  void* (*createList)();
  void (*deleteList)(void* list);
  // QueryProcessList; the list's last error stays as the library left it.
  BOOL (*query)(void* list, DWORD pid);
  BOOL (*resolve)(void* list);
  DWORD (*count)(void* list);
  BOOL (*item)(void* list, DWORD index, LG_ENDPOINT* out);
  DWORD (*search)(void* list, DWORD genericId);
  const wchar_t* (*stateText)(DWORD state);
  const wchar_t* (*protocolText)(DWORD protocol);
};

// The name the program binds.
#define LG_GETAPI_NAME "LG_GetApi"
using LG_PFN_GetApi = const LG_API* (*)();
