#include "linkgauge/nameresolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "linkgauge/lgseams.h"
#include "quarl/base/seam.h"

namespace linkgauge {

namespace {

constexpr int kEntries = 2048;

struct NAMEENTRY {
  int family;
  BYTE address[16];
  NAMESTATE state;
  wchar_t name[128];
};

struct NAMESTORE {
  CRITICAL_SECTION lock;
  NAMEENTRY entries[kEntries];
  int used;
  int cursor;  // where a full store takes its next slot
};

NAMESTORE* g_store;
volatile LONG g_storeOnce;
volatile LONG g_lookups;
HANDLE g_idle;  // set while no lookup runs

BOOL SystemLookup(int family, const BYTE* address, wchar_t* name, size_t cch) {
  sockaddr_storage sa = {};
  int length;
  if (family == AF_INET6) {
    auto in6 = reinterpret_cast<sockaddr_in6*>(&sa);
    in6->sin6_family = AF_INET6;
    memcpy(&in6->sin6_addr, address, 16);
    length = sizeof(sockaddr_in6);
  } else {
    auto in = reinterpret_cast<sockaddr_in*>(&sa);
    in->sin_family = AF_INET;
    memcpy(&in->sin_addr, address, 4);
    length = sizeof(sockaddr_in);
  }
  // Without NI_NAMEREQD the numeric form comes back as if it were a name.
  return GetNameInfoW(reinterpret_cast<sockaddr*>(&sa), length, name, DWORD(cch), nullptr, 0, NI_NAMEREQD) == 0;
}

quarl::base::Seam<LG_PFN_LookupName> g_lookup{SystemLookup};

NAMESTORE* Store() {
  if (g_storeOnce == 2) return g_store;
  if (InterlockedCompareExchange(&g_storeOnce, 1, 0) == 0) {
    // Lives as long as the process: lookup threads may outlive every list.
    auto s = static_cast<NAMESTORE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(NAMESTORE)));
    if (s) InitializeCriticalSection(&s->lock);
    g_idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    g_store = s;
    InterlockedExchange(&g_storeOnce, 2);
  }
  while (g_storeOnce != 2) Sleep(0);
  return g_store;
}

NAMEENTRY* Find(NAMESTORE* s, int family, const BYTE* address) {
  const size_t bytes = family == AF_INET6 ? 16 : 4;
  for (int i = 0; i < s->used; ++i)
    if (s->entries[i].family == family && memcmp(s->entries[i].address, address, bytes) == 0) return &s->entries[i];
  return nullptr;
}

NAMEENTRY* Add(NAMESTORE* s, int family, const BYTE* address) {
  NAMEENTRY* e = nullptr;
  if (s->used < kEntries) {
    e = &s->entries[s->used++];
  } else {
    // Full: the oldest entry that is not being looked up makes room.
    for (int tries = 0; tries < kEntries && !e; ++tries) {
      NAMEENTRY* c = &s->entries[s->cursor];
      s->cursor = (s->cursor + 1) % kEntries;
      if (c->state != kNamePending) e = c;
    }
    if (!e) return nullptr;
  }
  ZeroMemory(e, sizeof *e);
  e->family = family;
  memcpy(e->address, address, family == AF_INET6 ? 16 : 4);
  return e;
}

struct LOOKUP {
  int family;
  BYTE address[16];
  HMODULE module;  // held while the thread runs: the library stays mapped
};

DWORD WINAPI LookupThread(LPVOID param) {
  auto job = static_cast<LOOKUP*>(param);
  wchar_t looked[256] = {};
  const BOOL found = (*g_lookup)(job->family, job->address, looked, 255);
  looked[255] = 0;
  NAMESTORE* s = Store();
  EnterCriticalSection(&s->lock);
  // The entry may have been forgotten and taken again: only a pending entry of
  // this address takes the answer.
  if (NAMEENTRY* e = Find(s, job->family, job->address); e && e->state == kNamePending) {
    wchar_t name[128];
    const size_t n = found ? CopyHostName(name, looked, 256) : 0;
    if (n) {
      memcpy(e->name, name, sizeof name);
      e->state = kNameResolved;
    } else {
      e->state = kNameFailed;
    }
  }
  if (InterlockedDecrement(&g_lookups) == 0 && g_idle) SetEvent(g_idle);
  LeaveCriticalSection(&s->lock);
  HMODULE module = job->module;
  HeapFree(GetProcessHeap(), 0, job);
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

// Under the store's lock, with a slot reserved: starts the lookup; false when
// no thread could start (the slot is then given back).
bool StartLookup(int family, const BYTE* address) {
  auto job = static_cast<LOOKUP*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(LOOKUP)));
  if (!job) return false;
  job->family = family;
  memcpy(job->address, address, family == AF_INET6 ? 16 : 4);
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&LookupThread), &job->module);
  HANDLE t = CreateThread(nullptr, 0, LookupThread, job, 0, nullptr);
  if (!t) {
    if (job->module) FreeLibrary(job->module);
    HeapFree(GetProcessHeap(), 0, job);
    return false;
  }
  CloseHandle(t);
  return true;
}

}  // namespace

size_t CopyHostName(wchar_t* out, const wchar_t* looked, size_t cch) {
  size_t n = 0;
  if (looked)
    for (; n < cch && n < 127 && looked[n]; ++n) out[n] = looked[n];
  out[n] = 0;
  return n;
}

NAMESTATE QueryHostName(int family, const BYTE* address, bool ask, wchar_t* name, size_t cch) {
  if (name && cch) name[0] = 0;
  NAMESTORE* s = Store();
  if (!s || !address) return kNameFailed;
  EnterCriticalSection(&s->lock);
  NAMEENTRY* e = Find(s, family, address);
  if (!e && ask) e = Add(s, family, address);
  NAMESTATE state = e ? e->state : kNameUnasked;
  if (e && state == kNameUnasked && ask) {
    // A slot first, then the thread: the count never runs past the limit.
    if (InterlockedIncrement(&g_lookups) <= kMostLookups) {
      if (g_idle) ResetEvent(g_idle);
      e->state = kNamePending;
      if (!StartLookup(family, address)) {
        e->state = kNameUnasked;
        if (InterlockedDecrement(&g_lookups) == 0 && g_idle) SetEvent(g_idle);
      }
    } else if (InterlockedDecrement(&g_lookups) == 0 && g_idle) {
      SetEvent(g_idle);
    }
    state = e->state;
  }
  if (state == kNameResolved && name && cch) {
    size_t n = 0;
    for (; n + 1 < cch && e->name[n]; ++n) name[n] = e->name[n];
    name[n] = 0;
  }
  LeaveCriticalSection(&s->lock);
  return state;
}

}  // namespace linkgauge

LG_PFN_LookupName LG_SetNameLookup(LG_PFN_LookupName lookup) { return linkgauge::g_lookup.Set(lookup); }

LONG LG_ForgetNames() {
  using namespace linkgauge;
  NAMESTORE* s = Store();
  if (!s) return 0;
  EnterCriticalSection(&s->lock);
  int kept = 0;
  for (int i = 0; i < s->used; ++i)
    if (s->entries[i].state == kNamePending) s->entries[kept++] = s->entries[i];
  s->used = kept;
  s->cursor = 0;
  LeaveCriticalSection(&s->lock);
  return g_lookups;
}

BOOL LG_WaitForLookups(DWORD milliseconds) {
  linkgauge::Store();
  return linkgauge::g_idle && WaitForSingleObject(linkgauge::g_idle, milliseconds) == WAIT_OBJECT_0;
}
