// What tests of the network connection library replace: the two table
// functions of the system and the reverse name lookup, and the process-wide
// store of names. Set before the code under test runs, never while it runs.
#pragma once

#include <windows.h>

#include "linkgauge/linkgaugeapi.h"

using LG_PFN_GetExtendedTcpTable = DWORD(WINAPI*)(PVOID table, PDWORD size, BOOL order, ULONG family, int tableClass,
                                                   ULONG reserved);
using LG_PFN_GetExtendedUdpTable = DWORD(WINAPI*)(PVOID table, PDWORD size, BOOL order, ULONG family, int tableClass,
                                                   ULONG reserved);

// The table functions that lists initialised afterwards bind; a member may be
// null (the system lacks that function). Null restores the system's.
struct LG_TABLEFUNCTIONS {
  LG_PFN_GetExtendedTcpTable tcp;
  LG_PFN_GetExtendedUdpTable udp;
};
extern "C" LINKGAUGE_API void LG_SetTableFunctions(const LG_TABLEFUNCTIONS* functions);

// The host name of an address (family 2 with 4 bytes, 23 with 16), written
// into name (cch characters, maybe unterminated); FALSE when there is none.
// Runs on the lookup threads. Null restores the system's.
using LG_PFN_LookupName = BOOL (*)(int family, const BYTE* address, wchar_t* name, size_t cch);
extern "C" LINKGAUGE_API LG_PFN_LookupName LG_SetNameLookup(LG_PFN_LookupName lookup);

// Forgets every name that is not being looked up (each address is asked once
// per process otherwise). The number of lookups running.
extern "C" LINKGAUGE_API LONG LG_ForgetNames();

// Waits until no lookup runs; FALSE on time-out.
extern "C" LINKGAUGE_API BOOL LG_WaitForLookups(DWORD milliseconds);
