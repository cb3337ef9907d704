#include "quarl/procadrinfo.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "quarl/dbghelpbinder.h"
#include "quarl/quarl_seams.h"
#include "tests/common/testutil.h"
#include "tests/quarl/crashfixture.h"

namespace {

using quarl::_PROCADRINFO;
using qtest::AddressOf;

constexpr DWORD kText = sizeof(wchar_t) * _PROCADRINFO::kTextChars;

std::wstring ExeName() { return testutil::BuildFileName(L"quarl_tests.exe"); }

ULONG_PTR ExeBase() { return reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr)); }

std::wstring Hex(DWORD64 v) {
  wchar_t b[24];
  swprintf(b, 24, L"%llX", static_cast<unsigned long long>(v));
  return b;
}

std::wstring Display(_PROCADRINFO& r) {
  wchar_t b[_PROCADRINFO::kTextChars];
  return r.GetDisplayName(b, sizeof b);
}

std::wstring SourceDisplay(_PROCADRINFO& r) {
  wchar_t b[_PROCADRINFO::kTextChars];
  return r.GetSourceDisplayStr(b, sizeof b);
}

std::wstring ModulePath(_PROCADRINFO& r) {
  wchar_t b[_PROCADRINFO::kTextChars];
  return r.GetModulePathname(b, sizeof b);
}

// ---- this process's own code ------------------------------------------------------

struct OwnRow {
  const char* what;
  DWORD64 address;
  std::wstring display;
  BOOL symbolValid;
};

TEST(ProcAdrInfo, OwnFunctionsByDistanceFromTheirSymbol) {
  const DWORD64 level2 = AddressOf(Level2);
  const DWORD64 big = AddressOf(BigFunction);
  const std::wstring exe = ExeName();
  const OwnRow rows[] = {
      {"16 bytes in", level2 + 16, exe + L"!Level2() + 0x10", TRUE},
      {"at the start", level2, exe + L"!Level2()", TRUE},
      // 4096 bytes from the symbol is still its own; one byte more is not.
      {"4096 bytes in", big + 4096, exe + L"!BigFunction() + 0x1000", TRUE},
      {"4097 bytes in", big + 4097, exe + L"+0x" + Hex(big + 4097 - ExeBase()), FALSE},
      {"5000 bytes in", big + 5000, exe + L"+0x" + Hex(big + 5000 - ExeBase()), FALSE},
      {"the module base", ExeBase(), exe, FALSE},
  };
  for (const OwnRow& row : rows) {
    SCOPED_TRACE(row.what);
    _PROCADRINFO r;
    ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), row.address));
    EXPECT_TRUE(r.IsModuleValid());
    EXPECT_EQ(row.symbolValid, r.IsSymbolValid());
    EXPECT_EQ(0, _wcsicmp(row.display.c_str(), Display(r).c_str())) << Display(r);
    // The display takes the file name; the path getter the whole path.
    EXPECT_EQ(0, _wcsicmp(testutil::SelfPath().c_str(), ModulePath(r).c_str())) << ModulePath(r);
  }
}

TEST(ProcAdrInfo, SourceLineWithAndWithoutDisplacement) {
  _PROCADRINFO r;
  ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2)));
  ASSERT_TRUE(r.IsSourceValid());
  EXPECT_EQ(DWORD(qtest::kLevel2Line), r.GetSourceLine());
  EXPECT_EQ(0u, r.GetSourceOffset());
  EXPECT_EQ(L"crashfixture.cpp (" + std::to_wstring(qtest::kLevel2Line) + L")", SourceDisplay(r));
  wchar_t file[_PROCADRINFO::kTextChars];
  const std::wstring path = r.GetSourceFile(file, sizeof file);
  EXPECT_GT(path.size(), wcslen(L"crashfixture.cpp")) << path;

  // A few bytes into the line: the same file and line with the distance.
  for (DWORD64 a = AddressOf(Level2) + 1; a < AddressOf(Level2) + 16; ++a) {
    ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), a));
    if (r.IsSourceValid() && r.GetSourceOffset() != 0) {
      wchar_t expected[200];
      swprintf(expected, 200, L"crashfixture.cpp (%lu) + 0x%lX", static_cast<unsigned long>(r.GetSourceLine()),
               static_cast<unsigned long>(r.GetSourceOffset()));
      EXPECT_EQ(expected, SourceDisplay(r));
      return;
    }
  }
  ADD_FAILURE() << "no address with a line displacement in the first 16 bytes";
}

TEST(ProcAdrInfo, NothingResolvedYetShowsAddressZero) {
  _PROCADRINFO r;
  EXPECT_EQ(L"0x00000000", Display(r));
  EXPECT_EQ(L"", SourceDisplay(r));
  EXPECT_EQ(L"", ModulePath(r));
  EXPECT_FALSE(r.IsModuleValid() || r.IsSymbolValid() || r.IsSourceValid());
}

// An address that no module holds: the hexadecimal form, eight digits below
// 4 GB and every digit above.
TEST(ProcAdrInfo, AddressOutsideEveryModule) {
  void* free = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(nullptr, free);
  const DWORD64 a = reinterpret_cast<ULONG_PTR>(free) + 0x10;
  VirtualFree(free, 0, MEM_RELEASE);
  _PROCADRINFO r;
  EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), a));
  EXPECT_FALSE(r.IsModuleValid());
  wchar_t expected[24];
  if (a >> 32)
    swprintf(expected, 24, L"0x%llX", static_cast<unsigned long long>(a));
  else
    swprintf(expected, 24, L"0x%08lX", static_cast<unsigned long>(a));
  EXPECT_EQ(expected, Display(r));
}

// ---- getters --------------------------------------------------------------------------

TEST(ProcAdrInfo, CapacitiesInBytes) {
  _PROCADRINFO r;
  ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2) + 16));
  const std::wstring whole = Display(r);
  ASSERT_GT(whole.size(), 6u);
  struct {
    DWORD bytes;
    size_t chars;  // what fits: bytes / 2 - 1
  } rows[] = {{512, 255}, {2, 0}, {3, 0}, {7, 2}, {8, 3}, {13, 5}};
  for (const auto& row : rows) {
    wchar_t b[300];
    wmemset(b, L'#', 300);
    EXPECT_EQ(b, r.GetDisplayName(b, row.bytes)) << row.bytes;
    const size_t n = whole.size() < row.chars ? whole.size() : row.chars;
    EXPECT_EQ(whole.substr(0, n), std::wstring(b)) << row.bytes;
    EXPECT_EQ(L'#', b[n + 1]) << row.bytes;  // nothing past the terminator
  }
  // Capacity 0: the buffer is not touched.
  wchar_t b[4] = {L'#', L'#', L'#', 0};
  r.GetDisplayName(b, 0);
  EXPECT_STREQ(L"###", b);
}

TEST(ProcAdrInfo, DeletedObjectAnswersEmptyAndLeavesBuffersAlone) {
  _PROCADRINFO r;
  ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2)));
  EXPECT_TRUE(r.Delete());
  EXPECT_FALSE(r.IsClassReady());
  wchar_t b[64];
  wmemset(b, L'#', 64);
  b[63] = 0;
  const std::wstring before = b;
  using Getter = wchar_t* (_PROCADRINFO::*)(wchar_t*, DWORD);
  for (Getter g : {&_PROCADRINFO::GetDisplayName, &_PROCADRINFO::GetModulePathname, &_PROCADRINFO::GetSourceFile,
                   &_PROCADRINFO::GetSourceDisplayStr}) {
    const wchar_t* got = (r.*g)(b, sizeof b);
    EXPECT_NE(b, got);
    EXPECT_STREQ(L"", got);
    EXPECT_EQ(before, std::wstring(b));
  }
  EXPECT_EQ(0u, r.GetSourceLine());
  EXPECT_EQ(0u, r.GetSourceOffset());
  EXPECT_EQ(0u, r.GetSymbolOffset());
  EXPECT_FALSE(r.IsModuleValid() || r.IsSymbolValid() || r.IsSourceValid());
  EXPECT_FALSE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2)));
  // Init brings it back, empty.
  EXPECT_TRUE(r.Init());
  EXPECT_TRUE(r.IsClassReady());
  EXPECT_EQ(L"0x00000000", Display(r));
}

TEST(ProcAdrInfo, FailedResolutionLeavesNothingOfTheLastOne) {
  _PROCADRINFO r;
  ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2) + 16));
  ASSERT_TRUE(r.IsSourceValid());
  // A handle that is no process: the symbol engine cannot start for it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(r.ResolveAddress(event, 0x12345678));
  CloseHandle(event);
  EXPECT_EQ(L"0x12345678", Display(r));
  EXPECT_EQ(L"", SourceDisplay(r));
  EXPECT_EQ(L"", ModulePath(r));
  EXPECT_FALSE(r.IsModuleValid() || r.IsSymbolValid() || r.IsSourceValid());
  EXPECT_EQ(0u, r.GetSourceLine());
}

TEST(ProcAdrInfo, CopiesTakeTheResultsAndKeepTheirOwnLock) {
  _PROCADRINFO a;
  ASSERT_TRUE(a.ResolveAddress(GetCurrentProcess(), AddressOf(Level2) + 16));
  _PROCADRINFO b;
  b = a;
  EXPECT_EQ(Display(a), Display(b));
  EXPECT_EQ(SourceDisplay(a), SourceDisplay(b));
  _PROCADRINFO c(a);
  EXPECT_EQ(Display(a), Display(c));
  // Each resolves on its own from here on.
  ASSERT_TRUE(b.ResolveAddress(GetCurrentProcess(), ExeBase()));
  EXPECT_EQ(0, _wcsicmp(ExeName().c_str(), Display(b).c_str()));
  EXPECT_EQ(0, _wcsicmp((ExeName() + L"!Level2() + 0x10").c_str(), Display(a).c_str()));
}

// ---- a symbol engine of the test's own ---------------------------------------------

HANDLE g_engineInside;   // set when the fake engine is inside its initialisation
HANDLE g_engineRelease;  // lets it go on
volatile LONG g_initCalls, g_cleanupCalls;

BOOL WINAPI BlockingInitializeW(HANDLE process, PCWSTR path, BOOL invade) {
  InterlockedIncrement(&g_initCalls);
  SetEvent(g_engineInside);
  WaitForSingleObject(g_engineRelease, 60000);
  return quarl::GetDbgHelp().SymInitializeW(process, path, invade);
}

BOOL WINAPI CountingCleanup(HANDLE process) {
  InterlockedIncrement(&g_cleanupCalls);
  return quarl::GetDbgHelp().SymCleanup(process);
}

const quarl::DBGHELP_ENTRIES& BlockingEngine() {
  static quarl::DBGHELP_ENTRIES e;
  e = quarl::GetDbgHelp();
  e.SymInitializeW = BlockingInitializeW;
  e.SymCleanup = CountingCleanup;
  return e;
}

struct EngineGuard {
  quarl::PFN_GetDbgHelp old;
  explicit EngineGuard(quarl::PFN_GetDbgHelp fn) : old(quarl::SetAddressResolverEngine(fn)) {}
  ~EngineGuard() { quarl::SetAddressResolverEngine(old); }
};

struct ResolveJob {
  _PROCADRINFO* r;
  DWORD64 address;
  BOOL result;
};

DWORD WINAPI ResolveOnThread(LPVOID p) {
  auto job = static_cast<ResolveJob*>(p);
  job->result = job->r->ResolveAddress(GetCurrentProcess(), job->address);
  return 0;
}

DWORD WINAPI InitOnThread(LPVOID p) {
  static_cast<_PROCADRINFO*>(p)->Init();
  return 0;
}

// Init takes the lock a resolution holds rather than making it anew: it waits
// for the resolution and then clears what it found.
TEST(ProcAdrInfo, InitWaitsForARunningResolution) {
  g_engineInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_engineRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EngineGuard engine(BlockingEngine);
  _PROCADRINFO r;
  ResolveJob job{&r, AddressOf(Level2) + 16, FALSE};
  HANDLE resolver = CreateThread(nullptr, 0, ResolveOnThread, &job, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_engineInside, 30000));
  HANDLE init = CreateThread(nullptr, 0, InitOnThread, &r, 0, nullptr);
  // Init must not get past the lock while the resolution holds it.
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(init, 300));
  SetEvent(g_engineRelease);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(resolver, 30000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(init, 30000));
  EXPECT_TRUE(job.result);
  EXPECT_FALSE(r.IsSymbolValid());
  EXPECT_EQ(L"0x00000000", Display(r));
  // The lock still works: another resolution and a read.
  EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2)));
  EXPECT_TRUE(r.IsSymbolValid());
  for (HANDLE h : {resolver, init, g_engineInside, g_engineRelease}) CloseHandle(h);
}

// The engine is held under the process-wide debug-help lock from its options to
// its clean-up, and cleaned up once for every successful start.
TEST(ProcAdrInfo, HoldsTheSharedDebugHelpLockThroughout) {
  g_engineInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_engineRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_initCalls = 0;
  g_cleanupCalls = 0;
  EngineGuard engine(BlockingEngine);
  _PROCADRINFO r;
  ResolveJob job{&r, AddressOf(Level2), FALSE};
  HANDLE resolver = CreateThread(nullptr, 0, ResolveOnThread, &job, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_engineInside, 30000));
  EXPECT_FALSE(quarl::TryEnterDbgHelpLock());
  SetEvent(g_engineRelease);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(resolver, 30000));
  ASSERT_TRUE(quarl::TryEnterDbgHelpLock());
  quarl::LeaveDbgHelpLock();
  EXPECT_TRUE(job.result);
  EXPECT_EQ(1, g_initCalls);
  EXPECT_EQ(1, g_cleanupCalls);
  for (HANDLE h : {resolver, g_engineInside, g_engineRelease}) CloseHandle(h);
}

// Several addresses in one start of the engine: each object ends as a
// resolution of its own would leave it; one start and one clean-up for all;
// an object that is not ready is passed over.
TEST(ProcAdrInfo, SeveralAddressesInOneSession) {
  g_engineInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_engineRelease = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // never held
  const DWORD64 addresses[] = {AddressOf(Level2), AddressOf(Level2) + 16, ExeBase(), AddressOf(BigFunction) + 4096};
  constexpr DWORD n = sizeof addresses / sizeof addresses[0];
  std::wstring alone[n];
  for (DWORD i = 0; i < n; ++i) {
    _PROCADRINFO one;
    ASSERT_TRUE(one.ResolveAddress(GetCurrentProcess(), addresses[i]));
    alone[i] = Display(one);
  }
  g_initCalls = 0;
  g_cleanupCalls = 0;
  EngineGuard engine(BlockingEngine);
  _PROCADRINFO objects[n + 1];
  objects[n].Delete();
  _PROCADRINFO* infos[n + 1];
  DWORD64 all[n + 1];
  for (DWORD i = 0; i <= n; ++i) {
    infos[i] = &objects[i];
    all[i] = i < n ? addresses[i] : AddressOf(Level2);
  }
  EXPECT_EQ(n + 1, _PROCADRINFO::ResolveAddresses(GetCurrentProcess(), infos, all, n + 1, 0));
  EXPECT_EQ(1, g_initCalls);
  EXPECT_EQ(1, g_cleanupCalls);
  for (DWORD i = 0; i < n; ++i) EXPECT_EQ(alone[i], Display(objects[i])) << i;
  EXPECT_FALSE(objects[n].IsClassReady());
  // A budget stops the batch after the first lookup at the earliest.
  EXPECT_LE(1u, _PROCADRINFO::ResolveAddresses(GetCurrentProcess(), infos, all, n, 1));
  for (HANDLE h : {g_engineInside, g_engineRelease}) CloseHandle(h);
}

#ifndef _WIN64
// A library without the wide and 64-bit calls: the older ones, with 32-bit
// addresses and narrow texts, and no distance limit for the symbol.
BOOL WINAPI OldInitialize(HANDLE, PCSTR, BOOL) {
  InterlockedIncrement(&g_initCalls);
  return TRUE;
}
BOOL WINAPI OldModule(HANDLE, DWORD, PIMAGEHLP_MODULE m) {
  m->BaseOfImage = 0x00400000;
  lstrcpyA(m->ImageName, "C:\\old\\prog.exe");
  return TRUE;
}
BOOL WINAPI OldSymbol(HANDLE, DWORD a, PDWORD displacement, PIMAGEHLP_SYMBOL s) {
  *displacement = a - 0x00401000;
  lstrcpyA(s->Name, "OldFunction");
  return TRUE;
}
BOOL WINAPI OldLine(HANDLE, DWORD, PDWORD displacement, PIMAGEHLP_LINE l) {
  *displacement = 3;
  l->LineNumber = 42;
  static char file[] = "C:\\src\\old.cpp";
  l->FileName = file;
  return TRUE;
}
BOOL WINAPI OldCleanup(HANDLE) {
  InterlockedIncrement(&g_cleanupCalls);
  return TRUE;
}
DWORD WINAPI OldOptions(DWORD o) { return o; }

const quarl::DBGHELP_ENTRIES& OldEngine() {
  static quarl::DBGHELP_ENTRIES e = {};
  e.SymSetOptions = OldOptions;
  e.SymInitialize = OldInitialize;
  e.SymCleanup = OldCleanup;
  e.SymGetModuleInfo = OldModule;
  e.SymGetSymFromAddr = OldSymbol;
  e.SymGetLineFromAddr = OldLine;
  return e;
}

const quarl::DBGHELP_ENTRIES& NoEngine() {
  static quarl::DBGHELP_ENTRIES e = {};
  return e;
}

TEST(ProcAdrInfo, OlderLibraryWithNarrowCalls) {
  g_initCalls = 0;
  g_cleanupCalls = 0;
  {
    EngineGuard engine(OldEngine);
    _PROCADRINFO r;
    ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), 0x00401000 + 5000));
    EXPECT_TRUE(r.IsSymbolValid());  // no 4096 limit here
    EXPECT_EQ(L"prog.exe!OldFunction() + 0x1388", Display(r));
    EXPECT_EQ(L"C:\\old\\prog.exe", ModulePath(r));
    EXPECT_EQ(L"old.cpp (42) + 0x3", SourceDisplay(r));
    EXPECT_EQ(1, g_initCalls);
    EXPECT_EQ(1, g_cleanupCalls);
  }
  EngineGuard none(NoEngine);
  _PROCADRINFO r;
  EXPECT_FALSE(r.ResolveAddress(GetCurrentProcess(), 0x00401000));
  EXPECT_EQ(L"0x00401000", Display(r));
}
#endif

// ---- the driver list ------------------------------------------------------------------

// Bases of fake drivers in the kernel range of this bitness, 1 MB apart.
ULONG_PTR KernelBase() {
#ifdef _WIN64
  return ULONG_PTR(0xFFFFF80000000000ull);
#else
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return (ULONG_PTR(si.lpMaximumApplicationAddress) | 0xFFFFF) + 1;
#endif
}

ULONG_PTR DriverBase(int n) { return KernelBase() + ULONG_PTR(n) * 0x100000; }

std::vector<ULONG_PTR> g_drivers;      // what the fake lists
std::vector<ULONG_PTR> g_driversLater; // what it lists from its second call on, when not empty
int g_enumCalls;
bool g_alwaysGrowing;

BOOL WINAPI FakeEnumDrivers(LPVOID* bases, DWORD bytes, LPDWORD needed) {
  const std::vector<ULONG_PTR>& list = g_enumCalls++ > 0 && !g_driversLater.empty() ? g_driversLater : g_drivers;
  size_t n = list.size() + (g_alwaysGrowing ? size_t(g_enumCalls) : 0);
  *needed = DWORD(n * sizeof(LPVOID));
  for (size_t i = 0; i < n && (i + 1) * sizeof(LPVOID) <= bytes; ++i)
    bases[i] = reinterpret_cast<LPVOID>(i < list.size() ? list[i] : DriverBase(900) + i);
  return TRUE;
}

DWORD WINAPI FakeDriverName(LPVOID base, LPWSTR name, DWORD cch) {
  const ULONG_PTR b = reinterpret_cast<ULONG_PTR>(base);
  wchar_t text[64];
  swprintf(text, 64, L"\\SystemRoot\\system32\\drivers\\d%u.sys", unsigned((b - KernelBase()) / 0x100000));
  lstrcpynW(name, text, int(cch));
  return DWORD(wcslen(name));
}

struct DriverFakes {
  quarl::PFN_EnumDeviceDrivers oldEnum;
  quarl::PFN_GetDeviceDriverFileNameW oldName;
  DriverFakes() {
    g_drivers.clear();
    g_driversLater.clear();
    g_enumCalls = 0;
    g_alwaysGrowing = false;
    oldEnum = quarl::SetEnumDeviceDriversHook(FakeEnumDrivers);
    oldName = quarl::SetDriverFileNameHook(FakeDriverName);
  }
  ~DriverFakes() {
    quarl::SetEnumDeviceDriversHook(oldEnum);
    quarl::SetDriverFileNameHook(oldName);
  }
};

struct DriverRow {
  const char* what;
  std::vector<ULONG_PTR> list;
  DWORD64 address;
  const wchar_t* driver;  // null: no driver holds it
  DWORD64 offset;
};

TEST(ProcAdrInfo, KernelAddressesByDriverList) {
  // A 32-bit process that may use all 4 GB (large-address aware under WOW64) has no kernel range.
  if (KernelBase() == 0) GTEST_SKIP() << "no kernel range in this process";
  DriverFakes fakes;
  const std::vector<ULONG_PTR> ascending = {DriverBase(1), DriverBase(2), DriverBase(3), DriverBase(5)};
  const std::vector<ULONG_PTR> unsorted = {DriverBase(3), DriverBase(1), DriverBase(5), DriverBase(2)};
  const DriverRow rows[] = {
      {"in the first", ascending, DriverBase(1) + 0x1234, L"d1.sys", 0x1234},
      {"at a base", ascending, DriverBase(2), L"d2.sys", 0},
      {"in the one before the gap", ascending, DriverBase(4) + 0x10, L"d3.sys", 0x100010},
      {"in the highest", ascending, DriverBase(5) + 0x5000, L"d5.sys", 0x5000},
      {"unsorted, in the first", unsorted, DriverBase(1) + 0x20, L"d1.sys", 0x20},
      {"unsorted, in the second", unsorted, DriverBase(2) + 0x20, L"d2.sys", 0x20},
      {"unsorted, in the highest", unsorted, DriverBase(5) + 0x30, L"d5.sys", 0x30},
      {"below every driver", ascending, DriverBase(0) + 0x40, nullptr, 0},
      {"empty list", {}, DriverBase(1) + 0x40, nullptr, 0},
  };
  for (const DriverRow& row : rows) {
    SCOPED_TRACE(row.what);
    g_drivers = row.list;
    g_enumCalls = 0;
    _PROCADRINFO r;
    EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), row.address));
    if (row.driver) {
      EXPECT_TRUE(r.IsModuleValid());
      EXPECT_FALSE(r.IsSymbolValid() || r.IsSourceValid());
      EXPECT_EQ(std::wstring(L"\\SystemRoot\\system32\\drivers\\") + row.driver, ModulePath(r));
      EXPECT_EQ(row.offset ? row.driver + (L"+0x" + Hex(row.offset)) : std::wstring(row.driver), Display(r));
    } else {
      // On to the symbol engine, which knows no module there either.
      EXPECT_FALSE(r.IsModuleValid());
      EXPECT_EQ(L"0x" + Hex(row.address), Display(r));
    }
  }
#ifndef _WIN64
  // The same address sign-extended, as a 64-bit caller may give it.
  g_drivers = ascending;
  _PROCADRINFO r;
  EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), 0xFFFFFFFF00000000ull | (DriverBase(2) + 0x10)));
  EXPECT_EQ(L"d2.sys+0x10", Display(r));
#endif
}

// Drivers loaded between asking for the size of the list and fetching it: the
// list is fetched again with room for all, and never read past what was fetched.
TEST(ProcAdrInfo, DriverListGrowingBetweenTheCalls) {
  DriverFakes fakes;
  g_drivers = {DriverBase(1), DriverBase(2)};
  g_driversLater = {DriverBase(1), DriverBase(2), DriverBase(3), DriverBase(4), DriverBase(6)};
  _PROCADRINFO r;
  EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), DriverBase(4) + 0x80));
  EXPECT_EQ(L"d4.sys+0x80", Display(r));
  EXPECT_GE(g_enumCalls, 3);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));

  // A list that grows at every call: what was fetched is used, nothing more.
  g_drivers = {DriverBase(1), DriverBase(2), DriverBase(3)};
  g_driversLater.clear();
  g_alwaysGrowing = true;
  g_enumCalls = 0;
  EXPECT_TRUE(r.ResolveAddress(GetCurrentProcess(), DriverBase(2) + 0x80));
  EXPECT_EQ(L"d2.sys+0x80", Display(r));
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// The program's own code lies above 4 GB in the 64-bit build; with drivers
// listed it is still the program's, not a driver's.
TEST(ProcAdrInfo, OwnCodeWithDriversListed) {
  DriverFakes fakes;
  g_drivers = {DriverBase(1), DriverBase(2)};
  _PROCADRINFO r;
  ASSERT_TRUE(r.ResolveAddress(GetCurrentProcess(), AddressOf(Level2) + 16));
  EXPECT_EQ(0, _wcsicmp((ExeName() + L"!Level2() + 0x10").c_str(), Display(r).c_str())) << Display(r);
  EXPECT_EQ(0, g_enumCalls);
}

// ---- several threads and another user of the library -----------------------------------
//
// Every resolution starts the symbol engine for the process anew and reads the
// program's debug information again (about half a second each under Wine), so
// each thread resolves ten times.

struct SharedTarget {
  HANDLE process;
  volatile LONG stop;
  volatile LONG wrong;
  std::wstring expected;
};

DWORD WINAPI ResolveMany(LPVOID p) {
  auto t = static_cast<SharedTarget*>(p);
  for (int i = 0; i < 10; ++i) {
    _PROCADRINFO r;
    if (!r.ResolveAddress(t->process, AddressOf(Level2) + 16) ||
        _wcsicmp(Display(r).c_str(), t->expected.c_str()) != 0 || !r.IsSourceValid())
      InterlockedIncrement(&t->wrong);
  }
  return 0;
}

// What the thread list's symbol loader does: its own options (names
// undecorated, no lines), under the shared lock.
DWORD WINAPI OtherSymbolUser(LPVOID p) {
  auto t = static_cast<SharedTarget*>(p);
  const quarl::DBGHELP_ENTRIES& dh = quarl::GetDbgHelp();
  while (!t->stop) {
    {
      quarl::DbgHelpLock hold;
      dh.SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
      if (dh.SymInitialize(t->process, nullptr, TRUE)) dh.SymCleanup(t->process);
    }
    Sleep(1);  // a round now and then, as the thread list's loader runs
  }
  return 0;
}

TEST(ProcAdrInfoThreaded, TwoResolversBesideAnotherSymbolUser) {
  testutil::Child child;
  ASSERT_TRUE(child.StartWaiting());
  SharedTarget t{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, child.Pid()), 0, 0,
                 ExeName() + L"!Level2() + 0x10"};
  ASSERT_NE(nullptr, t.process);
  HANDLE other = CreateThread(nullptr, 0, OtherSymbolUser, &t, 0, nullptr);
  HANDLE a = CreateThread(nullptr, 0, ResolveMany, &t, 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, ResolveMany, &t, 0, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, 600000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 600000));
  InterlockedExchange(&t.stop, 1);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 60000));
  EXPECT_EQ(0, t.wrong);
  for (HANDLE h : {other, a, b, t.process}) CloseHandle(h);
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

}  // namespace
