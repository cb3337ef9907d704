// Process-wide helpers the programs call at start-up: operating-system and
// WOW64 tests, privileges, the sockets library and the machine's addresses,
// small text and number helpers, and the critical-allocation check.
#include <winsock2.h>
#include <windows.h>

#include "quarl/appinfo.h"
#include "quarl/base/objhdr.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/seam.h"
#include "quarl/fatalerror.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"

namespace quarl {

static base::Seam<PFN_gethostbyname> g_hostLookup{::gethostbyname};

static DWORD MajorVersion(DWORD* minor) {
  OSVERSIONINFOW vi = {};
  vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&vi);
#pragma GCC diagnostic pop
  if (minor) *minor = vi.dwMinorVersion;
  return vi.dwMajorVersion;
}

BOOL IsOSVistaOrHigher() { return MajorVersion(nullptr) >= 6; }

BOOL IsOSWindows2000() {
  DWORD minor;
  return MajorVersion(&minor) == 5 && minor == 0;
}

BOOL IsProcessInWow64() {
  using PFN = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE k32 = GetModuleHandleW(L"kernel32");
  auto fn = BindProc<PFN>(k32, "IsWow64Process");
  BOOL wow = FALSE;
  if (!fn || !fn(GetCurrentProcess(), &wow)) return FALSE;
  return wow;
}

BOOL EnablePrivilege(const wchar_t* privilege) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return FALSE;
  TOKEN_PRIVILEGES tp = {};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL ok = LookupPrivilegeValueW(nullptr, privilege, &tp.Privileges[0].Luid);
  if (ok) {
    // Success of the call alone says nothing: a privilege the user lacks gives
    // ERROR_NOT_ALL_ASSIGNED in the last error.
    SetLastError(0);
    AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr);
    ok = GetLastError() == 0;
  }
  DWORD err = GetLastError();
  CloseHandle(token);
  SetLastError(err);
  return ok;
}

BOOL EnableDebugPrivilege() { return EnablePrivilege(L"SeDebugPrivilege"); }

BOOL InitNetworkAPI() {
  WSADATA wd;
  WSAStartup(MAKEWORD(2, 2), &wd);
  return TRUE;
}

PFN_gethostbyname SetHostLookupHook(PFN_gethostbyname fn) { return g_hostLookup.Set(fn); }

int GetMachineIPAddresses(DWORD* addresses, DWORD bufferBytes) {
  char host[256];
  if (gethostname(host, sizeof host) != 0) {
    SetLastError(DWORD(WSAGetLastError()));
    return 0;
  }
  host[sizeof host - 1] = 0;
  hostent* he = (*g_hostLookup)(host);
  if (!he || !he->h_addr_list) return 0;
  SetLastError(0);
  int count = 0;
  for (; count < 3 && he->h_addr_list[count]; ++count) {
    if ((DWORD(count) + 1) * sizeof(DWORD) > bufferBytes) {
      SetLastError(ERROR_MORE_DATA);
      break;
    }
    CopyMemory(&addresses[count], he->h_addr_list[count], sizeof(DWORD));
  }
  return count;
}

DWORD GetHigherDWORD(DWORD a, DWORD b) { return a > b ? a : b; }

BOOL ReplaceNonPrintableChars(char* text, DWORD length) {
  if (!text) return TRUE;
  for (DWORD i = 0; length ? i < length : text[i] != 0; ++i) {
    char c = text[i];
    if (c == 0 || c == 7 || c == 8 || c == 9 || c == 13) text[i] = ' ';
  }
  return TRUE;
}

__attribute__((noinline)) void* GetCurrentEIP() { return QUARL_CALLER_ADDRESS(); }

// Exported twice (see quarl86.def): both names enter this very code, so the
// reported address is always the caller's, whichever name it imported.
__attribute__((noinline)) BOOL VerifyCriticalAlloc(void* pointer) {
  if (pointer) return TRUE;
  DWORD err = GetLastError();
  ReportFatalError(HardcodeLangString(
                       L"A critical operation could not be completed because not enough memory is available.",
                       L"Ein kritischer Vorgang ist fehlgeschlagen, weil nicht genügend Arbeitsspeicher "
                       L"zur Verfügung steht."),
                   QUARL_CALLER_ADDRESS(), err);
  return FALSE;
}

}  // namespace quarl
