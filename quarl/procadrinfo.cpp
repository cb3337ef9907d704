#include "quarl/procadrinfo.h"

#include <psapi.h>
#include <shlwapi.h>

#include "quarl/base/seam.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"
#include "quarl/quarl_seams.h"

namespace quarl {
namespace {

constexpr uint32_t kSig1 = Sig('Q', 'R', 'L', 'A');
constexpr uint32_t kSig2 = Sig('D', 'R', 'E', 'S');

// Symbol engine options: deferred symbol loading, source lines, 32-bit modules
// of a 64-bit process. Names are not undecorated.
constexpr DWORD kSymOptions = SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_INCLUDE_32BIT_MODULES;
static_assert(kSymOptions == 0x2014);
// A symbol further away than this is not taken as the address's own.
constexpr DWORD64 kMaxSymbolDistance = 0x1000;

base::Seam<PFN_EnumDeviceDrivers> g_enumDrivers{::EnumDeviceDrivers};
base::Seam<PFN_GetDeviceDriverFileNameW> g_driverFileName{::GetDeviceDriverFileNameW};
base::Seam<PFN_GetDbgHelp> g_engine{GetDbgHelp};

const wchar_t kEmpty[] = L"";

// Whether the address lies where only the system's own code and drivers are.
// A 64-bit process's own user space reaches far beyond 4 GB (a 64-bit program
// loads at 0x1'4000'0000), so the bound is the start of the upper half of the
// address space there, and the highest user address in the 32-bit build.
bool InKernelRange(DWORD64 address) {
#ifdef _WIN64
  return address >= 0xFFFF800000000000ull;
#else
  if (address >> 32) return true;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return DWORD(address) > DWORD(ULONG_PTR(si.lpMaximumApplicationAddress));
#endif
}

// The address in the form of the driver bases it is compared with: their own
// width. In the 32-bit build a caller may pass an address zero-extended (as
// they do) or sign-extended; both stand for the same 32-bit address, and
// nothing else can lie in a driver there.
bool AsDriverAddress(DWORD64 address, ULONG_PTR* out) {
#ifdef _WIN64
  *out = ULONG_PTR(address);
  return true;
#else
  const DWORD high = DWORD(address >> 32), low = DWORD(address);
  if (high != 0 && !(high == 0xFFFFFFFF && (low & 0x80000000))) return false;
  *out = low;
  return true;
#endif
}

// The bases of the loaded drivers, in a heap block the caller frees; null when
// there are none or no memory. The list may grow between asking its size and
// fetching it: it is then asked for again with room for all, and never more
// entries are read than were fetched.
ULONG_PTR* FetchDriverBases(DWORD* count) {
  *count = 0;
  DWORD needed = 0;
  if (!(*g_enumDrivers)(nullptr, 0, &needed)) return nullptr;
  for (int attempt = 0; attempt < 4 && needed >= sizeof(ULONG_PTR); ++attempt) {
    const DWORD capacity = needed / sizeof(ULONG_PTR);
    const DWORD bytes = capacity * DWORD(sizeof(ULONG_PTR));
    auto bases = static_cast<ULONG_PTR*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!bases) return nullptr;
    DWORD got = 0;
    if (!(*g_enumDrivers)(reinterpret_cast<LPVOID*>(bases), bytes, &got)) {
      HeapFree(GetProcessHeap(), 0, bases);
      return nullptr;
    }
    if (got <= bytes || attempt == 3) {
      *count = (got < bytes ? got : bytes) / DWORD(sizeof(ULONG_PTR));
      return bases;
    }
    HeapFree(GetProcessHeap(), 0, bases);
    needed = got;
  }
  return nullptr;
}

// The driver that holds the address: the one with the greatest base at or below
// it, as long as the next base lies above the address. The list comes in any
// order (it is sorted here), and the highest driver has no known end, so it
// holds every address above its base. False when the address lies below every
// base or the list is empty.
bool FindDriver(ULONG_PTR* bases, DWORD count, ULONG_PTR address, ULONG_PTR* base) {
  for (DWORD i = 1; i < count; ++i) {  // insertion sort: a few hundred entries at most
    const ULONG_PTR v = bases[i];
    DWORD j = i;
    for (; j > 0 && bases[j - 1] > v; --j) bases[j] = bases[j - 1];
    bases[j] = v;
  }
  bool found = false;
  for (DWORD i = 0; i < count; ++i) {
    if (bases[i] == 0 || bases[i] > address) continue;
    *base = bases[i];
    found = true;
  }
  return found;
}

const wchar_t* FileNamePart(const wchar_t* path) { return PathFindFileNameW(path); }

void Widen(wchar_t* out, const char* text) { FormatW(out, _PROCADRINFO::kTextChars, L"%S", text ? text : ""); }

// Holds an object's lock for its scope.
class Hold {
 public:
  explicit Hold(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~Hold() { LeaveCriticalSection(cs_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// The address in hexadecimal: eight digits below 4 GB, every digit above.
void FormatAddress(wchar_t* buffer, size_t cch, DWORD64 address) {
  if (address >> 32)
    FormatW(buffer, cch, L"0x%X%.8X", unsigned(address >> 32), unsigned(DWORD(address)));
  else
    FormatW(buffer, cch, L"0x%.8X", unsigned(DWORD(address)));
}

}  // namespace

PFN_EnumDeviceDrivers SetEnumDeviceDriversHook(PFN_EnumDeviceDrivers fn) { return g_enumDrivers.Set(fn); }
PFN_GetDeviceDriverFileNameW SetDriverFileNameHook(PFN_GetDeviceDriverFileNameW fn) {
  return g_driverFileName.Set(fn);
}
PFN_GetDbgHelp SetAddressResolverEngine(PFN_GetDbgHelp fn) { return g_engine.Set(fn); }

_PROCADRINFO::_PROCADRINFO() : header{}, address(0), results{} {
  InitializeCriticalSection(&lock);
  Init();
}

_PROCADRINFO::~_PROCADRINFO() {
  Delete();
  DeleteCriticalSection(&lock);
}

_PROCADRINFO::_PROCADRINFO(const _PROCADRINFO& other) : header{}, address(0), results{} {
  InitializeCriticalSection(&lock);
  Init();
  *this = other;
}

_PROCADRINFO& _PROCADRINFO::operator=(const _PROCADRINFO& other) {
  if (this == &other) return *this;
  // Read under the other's lock and written under this one's, never both at
  // once: two objects assigned to each other on two threads cannot deadlock.
  OBJHEADER h;
  DWORD64 a;
  RESULTS r;
  {
    Hold hold(const_cast<CRITICAL_SECTION*>(&other.lock));
    h = other.header;
    a = other.address;
    r = other.results;
  }
  Hold hold(&lock);
  header = h;
  address = a;
  results = r;
  return *this;
}

BOOL _PROCADRINFO::Init() {
  Hold hold(&lock);
  address = 0;
  ZeroMemory(&results, sizeof results);
  HeaderSet(header, kSig1, kSig2, nullptr, sizeof *this);
  return TRUE;
}

BOOL _PROCADRINFO::Delete() {
  Hold hold(&lock);
  HeaderMarkDeleted(header);
  return TRUE;
}

bool _PROCADRINFO::Ready() const { return header.sig1 == kSig1; }

BOOL _PROCADRINFO::IsClassReady() const { return Ready(); }

bool _PROCADRINFO::ResolveDriver(DWORD64 wanted) {
  ULONG_PTR at = 0;
  if (!AsDriverAddress(wanted, &at)) return false;
  DWORD count = 0;
  ULONG_PTR* bases = FetchDriverBases(&count);
  if (!bases) return false;
  ULONG_PTR base = 0;
  const bool found = FindDriver(bases, count, at, &base);
  HeapFree(GetProcessHeap(), 0, bases);
  if (!found) return false;
  results.moduleValid = TRUE;
  // One character short of the buffer: a cut name is not always terminated.
  (*g_driverFileName)(reinterpret_cast<LPVOID>(base), results.modulePath, kTextChars - 1);
  results.modulePath[kTextChars - 1] = 0;
  results.moduleOffset = at - base;
  return true;
}

// Called with the debug-help lock held, which stays held until CloseSession:
// one library, one set of options for the whole process.
_PROCADRINFO::SESSION _PROCADRINFO::OpenSession(HANDLE process) {
  const DBGHELP_ENTRIES& dh = (*g_engine)();
  if (!dh.SymSetOptions || !dh.SymCleanup) return SESSION::None;
  if (dh.SymInitializeW && dh.SymGetModuleInfoW64 && dh.SymGetSymFromAddr64 && dh.SymGetLineFromAddrW64) {
    dh.SymSetOptions(kSymOptions);
    return dh.SymInitializeW(process, nullptr, TRUE) ? SESSION::Wide : SESSION::None;
  }
#ifndef _WIN64
  // A library from before the wide and 64-bit calls.
  if (dh.SymInitialize && dh.SymGetModuleInfo && dh.SymGetSymFromAddr && dh.SymGetLineFromAddr) {
    dh.SymSetOptions(kSymOptions);
    return dh.SymInitialize(process, nullptr, TRUE) ? SESSION::Narrow : SESSION::None;
  }
#endif
  return SESSION::None;
}

void _PROCADRINFO::CloseSession(HANDLE process) {
  const DBGHELP_ENTRIES& dh = (*g_engine)();
  if (dh.SymCleanup) dh.SymCleanup(process);
}

void _PROCADRINFO::LookupSymbols(SESSION session, HANDLE process, DWORD64 at) {
  const DBGHELP_ENTRIES& dh = (*g_engine)();
  if (session == SESSION::Wide) {
    IMAGEHLP_MODULEW64 module = {};
    module.SizeOfStruct = kModuleInfoW64Size;
    struct {
      IMAGEHLP_SYMBOL64 record;
      char room[kTextChars];
    } symbol = {};
    symbol.record.SizeOfStruct = sizeof symbol.record;
    symbol.record.MaxNameLength = kTextChars;
    IMAGEHLP_LINEW64 line = {};
    line.SizeOfStruct = sizeof line;
    DWORD64 symbolDisplacement = 0;
    DWORD lineDisplacement = 0;
    results.moduleValid = dh.SymGetModuleInfoW64(process, at, &module);
    results.symbolValid = dh.SymGetSymFromAddr64(process, at, &symbolDisplacement, &symbol.record);
    results.sourceValid = dh.SymGetLineFromAddrW64(process, at, &lineDisplacement, &line);
    if (results.moduleValid) {
      CopyNW(results.modulePath, kTextChars, module.ImageName, sizeof module.ImageName / sizeof(wchar_t));
      results.moduleOffset = at - module.BaseOfImage;
    }
    if (results.symbolValid) {
      symbol.room[kTextChars - 1] = 0;
      Widen(results.symbolName, symbol.record.Name);
      results.symbolDisplacement = symbolDisplacement;
      // The name is kept for what it is worth, but it no longer names the address.
      if (symbolDisplacement > kMaxSymbolDistance) results.symbolValid = FALSE;
    }
    if (results.sourceValid) {
      CopyW(results.sourceFile, kTextChars, line.FileName ? line.FileName : L"");
      results.sourceLine = line.LineNumber;
      results.sourceDisplacement = lineDisplacement;
    }
    return;
  }
#ifndef _WIN64
  // 32-bit addresses, narrow texts, and no distance limit for the symbol.
  if (session == SESSION::Narrow) {
    const DWORD at32 = DWORD(at);
    IMAGEHLP_MODULE module = {};
    module.SizeOfStruct = sizeof module;
    struct {
      IMAGEHLP_SYMBOL record;
      char room[kTextChars];
    } symbol = {};
    symbol.record.SizeOfStruct = sizeof symbol.record;
    symbol.record.MaxNameLength = kTextChars;
    IMAGEHLP_LINE line = {};
    line.SizeOfStruct = sizeof line;
    DWORD symbolDisplacement = 0, lineDisplacement = 0;
    results.moduleValid = dh.SymGetModuleInfo(process, at32, &module);
    results.symbolValid = dh.SymGetSymFromAddr(process, at32, &symbolDisplacement, &symbol.record);
    results.sourceValid = dh.SymGetLineFromAddr(process, at32, &lineDisplacement, &line);
    if (results.moduleValid) {
      module.ImageName[sizeof module.ImageName - 1] = 0;
      Widen(results.modulePath, module.ImageName);
      results.moduleOffset = at32 - module.BaseOfImage;
    }
    if (results.symbolValid) {
      symbol.room[kTextChars - 1] = 0;
      Widen(results.symbolName, symbol.record.Name);
      results.symbolDisplacement = symbolDisplacement;
    }
    if (results.sourceValid) {
      Widen(results.sourceFile, line.FileName);
      results.sourceLine = line.LineNumber;
      results.sourceDisplacement = lineDisplacement;
    }
  }
#endif
}

BOOL _PROCADRINFO::ResolveAddress(HANDLE process, DWORD64 wanted) {
  if (!Ready()) return FALSE;
  // The engine's lock before the object's, as in the batch below.
  DbgHelpLock engine;
  Hold hold(&lock);
  // Nothing of an earlier resolution survives: a failed one must not leave the
  // old source line beside the new address.
  ZeroMemory(&results, sizeof results);
  address = wanted;
  if (InKernelRange(wanted) && ResolveDriver(wanted)) return TRUE;
  const SESSION session = OpenSession(process);
  if (session == SESSION::None) return FALSE;
  LookupSymbols(session, process, wanted);
  CloseSession(process);
  return TRUE;
}

DWORD _PROCADRINFO::ResolveAddresses(HANDLE process, _PROCADRINFO* const* infos, const DWORD64* addresses,
                                     DWORD count, DWORD budgetMs) {
  if (!infos || !addresses) return 0;
  // The budget counts from the first lookup's end: starting the engine and
  // loading the first module's symbols (what that lookup waits for) are paid
  // once per session whatever the budget; the lookups after them are what the
  // budget bounds.
  DWORD start = GetTickCount();
  bool looked = false;
  DbgHelpLock engine;
  bool tried = false;
  SESSION session = SESSION::None;
  DWORD done = 0;
  while (done < count) {
    _PROCADRINFO* info = infos[done];
    const DWORD64 wanted = addresses[done];
    ++done;
    if (!info || !info->Ready()) continue;
    Hold hold(&info->lock);
    // Nothing of an earlier resolution survives: a failed one must not leave
    // the old source line beside the new address.
    ZeroMemory(&info->results, sizeof info->results);
    info->address = wanted;
    if (InKernelRange(wanted) && info->ResolveDriver(wanted)) continue;
    if (!tried) {
      tried = true;
      session = OpenSession(process);
    }
    if (session != SESSION::None) info->LookupSymbols(session, process, wanted);
    if (!looked) {
      looked = true;
      start = GetTickCount();
    }
    if (budgetMs && GetTickCount() - start >= budgetMs) break;
  }
  if (session != SESSION::None) CloseSession(process);
  return done;
}

wchar_t* _PROCADRINFO::GetDisplayName(wchar_t* buffer, DWORD capacity) {
  if (!Ready()) return const_cast<wchar_t*>(kEmpty);
  Hold hold(&lock);
  const size_t cch = CchFromBytes(capacity);
  const RESULTS& r = results;
  const wchar_t* module = FileNamePart(r.modulePath);
  if (r.moduleValid && r.symbolValid && r.symbolDisplacement != 0)
    FormatW(buffer, cch, L"%s!%s() + 0x%X", module, r.symbolName, unsigned(DWORD(r.symbolDisplacement)));
  else if (r.moduleValid && r.symbolValid)
    FormatW(buffer, cch, L"%s!%s()", module, r.symbolName);
  else if (r.moduleValid && r.moduleOffset != 0)
    FormatW(buffer, cch, L"%s+0x%X", module, unsigned(DWORD(r.moduleOffset)));
  else if (r.moduleValid)
    FormatW(buffer, cch, L"%s", module);
  else
    FormatAddress(buffer, cch, address);
  return buffer;
}

wchar_t* _PROCADRINFO::GetModulePathname(wchar_t* buffer, DWORD capacity) {
  if (!Ready()) return const_cast<wchar_t*>(kEmpty);
  Hold hold(&lock);
  FormatW(buffer, CchFromBytes(capacity), L"%s", results.modulePath);
  return buffer;
}

wchar_t* _PROCADRINFO::GetSourceFile(wchar_t* buffer, DWORD capacity) {
  if (!Ready()) return const_cast<wchar_t*>(kEmpty);
  Hold hold(&lock);
  FormatW(buffer, CchFromBytes(capacity), L"%s", results.sourceValid ? results.sourceFile : L"");
  return buffer;
}

wchar_t* _PROCADRINFO::GetSourceDisplayStr(wchar_t* buffer, DWORD capacity) {
  if (!Ready()) return const_cast<wchar_t*>(kEmpty);
  Hold hold(&lock);
  const size_t cch = CchFromBytes(capacity);
  const RESULTS& r = results;
  if (r.sourceValid && r.sourceDisplacement != 0)
    FormatW(buffer, cch, L"%s (%d) + 0x%X", FileNamePart(r.sourceFile), int(r.sourceLine),
            unsigned(r.sourceDisplacement));
  else if (r.sourceValid)
    FormatW(buffer, cch, L"%s (%d)", FileNamePart(r.sourceFile), int(r.sourceLine));
  else
    FormatW(buffer, cch, L"");
  return buffer;
}

DWORD _PROCADRINFO::GetSourceLine() {
  if (!Ready()) return 0;
  Hold hold(&lock);
  return results.sourceLine;
}

DWORD _PROCADRINFO::GetSourceOffset() {
  if (!Ready()) return 0;
  Hold hold(&lock);
  return results.sourceDisplacement;
}

DWORD _PROCADRINFO::GetSymbolOffset() {
  if (!Ready()) return 0;
  Hold hold(&lock);
  return DWORD(results.symbolDisplacement);
}

BOOL _PROCADRINFO::IsModuleValid() {
  if (!Ready()) return FALSE;
  Hold hold(&lock);
  return results.moduleValid;
}

BOOL _PROCADRINFO::IsSymbolValid() {
  if (!Ready()) return FALSE;
  Hold hold(&lock);
  return results.symbolValid;
}

BOOL _PROCADRINFO::IsSourceValid() {
  if (!Ready()) return FALSE;
  Hold hold(&lock);
  return results.sourceValid;
}

}  // namespace quarl
