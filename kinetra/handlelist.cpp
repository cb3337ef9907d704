#include "kinetra/handlelist.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <cwchar>
#include <new>
#include <string>
#include <unordered_map>

#include "kinetra/internal/foreignbytes.h"
#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"

namespace kinetra {

// What one listing shares between its objects: the drive map, the own SID and
// the image names of the running processes, each gathered when first needed.
struct KN_HANDLE_PASS {
  KN_NAMING_CONTEXT ctx;
  bool ctxLoaded = false;
  std::unordered_map<DWORD, std::wstring> images;
  bool imagesLoaded = false;

  const KN_NAMING_CONTEXT& Context() {
    if (!ctxLoaded) {
      LoadNamingContext(&ctx);
      ctxLoaded = true;
    }
    return ctx;
  }
  const wchar_t* Image(DWORD pid) {
    if (!imagesLoaded) {
      imagesLoaded = true;
      HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      if (snap != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W pe = {};
        pe.dwSize = sizeof pe;
        for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
          wchar_t name[MAX_PATH];
          quarl::CopyNW(name, MAX_PATH, pe.szExeFile, MAX_PATH);
          images[pe.th32ProcessID] = name;
        }
        CloseHandle(snap);
      }
    }
    auto it = images.find(pid);
    return it == images.end() ? L"" : it->second.c_str();
  }
};

namespace {

constexpr uint32_t kObjectSig2 = quarl::Sig('H', 'O', 'B', 'J');
constexpr uint32_t kListSig2 = quarl::Sig('H', 'L', 'S', 'T');
constexpr NTSTATUS_T kStillActive = 259;
// The table may grow between the question and the answer: a bounded number of
// tries, each with twice the room.
constexpr int kTableTries = 10;
constexpr size_t kTableLimit = size_t(1) << 28;
// Object names are at most 64 KB (a counted text's length is 16 bits).
constexpr ULONG kNameRecordLimit = 0x10000 + sizeof(KN_OBJECT_NAME_INFORMATION);
constexpr ULONG kTypeRecordBytes = 4096;
// How long the probe's thread may take to run at all: it may be held in its
// libraries' start-up, where it must not be ended.
constexpr DWORD kProbeStartLimitMs = 5000;
constexpr DWORD kProbeStackBytes = 64 * 1024;

PFN_NtQueryObject ObjectQuery() {
  auto seam = GetTestSeams()->queryObject;
  return seam ? seam : GetNtApi().NtQueryObject;
}

PFN_NtQuerySystemInformation SystemQuery() {
  auto seam = GetTestSeams()->querySystemInformation;
  return seam ? seam : GetNtApi().NtQuerySystemInformation;
}

BOOL SystemLookupAccount(PSID sid, wchar_t* domain, DWORD cchDomain, wchar_t* name, DWORD cchName) {
  SID_NAME_USE use;
  DWORD nameLen = cchName, domainLen = cchDomain;
  if (!LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) return FALSE;
  name[cchName - 1] = 0;
  domain[cchDomain - 1] = 0;
  return TRUE;
}

bool StartsWithCI(const wchar_t* text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return _wcsnicmp(text, prefix, n) == 0;
}

// A prefix that ends a path component: the text goes on with "\" or ends.
const wchar_t* AfterComponentCI(const wchar_t* text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  if (!n || _wcsnicmp(text, prefix, n) != 0) return nullptr;
  if (text[n] != 0 && text[n] != L'\\') return nullptr;
  return text + n;
}

void FileName(const wchar_t* raw, const KN_NAMING_CONTEXT& ctx, wchar_t* out, size_t cch, BOOL* dos) {
  *dos = FALSE;
  if (!raw[0]) {
    out[0] = 0;
    return;
  }
  static const wchar_t* const kRedirectors[] = {L"\\Device\\LanmanRedirector\\", L"\\Device\\Mup\\"};
  for (const wchar_t* prefix : kRedirectors) {
    if (!StartsWithCI(raw, prefix)) continue;
    const wchar_t* rest = raw + wcslen(prefix);
    // A mapped drive and the redirector's own name come as leading components
    // that begin with ";".
    while (*rest == L';') {
      const wchar_t* slash = wcschr(rest, L'\\');
      rest = slash ? slash + 1 : rest + wcslen(rest);
    }
    quarl::FormatW(out, cch, L"\\\\%s", rest);
    return;
  }
  // The system's own drive form ("\??\C:\..."), as Wine names files.
  if (wcsncmp(raw, L"\\??\\", 4) == 0 && iswalpha(raw[4]) && raw[5] == L':' && (raw[6] == 0 || raw[6] == L'\\')) {
    *dos = TRUE;
    quarl::FormatW(out, cch, L"%c:\\%s", wchar_t(towupper(raw[4])), raw[6] ? raw + 7 : L"");
    return;
  }
  for (int i = 0; i < 26; ++i) {
    const wchar_t* device = ctx.drives[i];
    if (!device[0]) continue;
    const wchar_t* rest = AfterComponentCI(raw, device);
    if (!rest) continue;
    *dos = TRUE;
    quarl::FormatW(out, cch, L"%c:\\%s", wchar_t(L'A' + i), *rest ? rest + 1 : L"");
    return;
  }
  quarl::CopyW(out, cch, raw);
}

// "HKEY_USERS\<account>" or the SID text when the SID has no account.
void OtherUser(PSID sid, const wchar_t* sidText, const KN_NAMING_CONTEXT& ctx, const wchar_t* rest, wchar_t* out,
               size_t cch) {
  wchar_t domain[256] = {}, account[256] = {};
  if (!ctx.lookupAccount || !ctx.lookupAccount(sid, domain, 256, account, 256)) quarl::CopyW(account, 256, sidText);
  quarl::FormatW(out, cch, L"HKEY_USERS\\%s%s", account, rest);
}

void KeyName(const wchar_t* raw, const KN_NAMING_CONTEXT& ctx, wchar_t* out, size_t cch) {
  if (!raw[0]) {
    out[0] = 0;
    return;
  }
  if (const wchar_t* rest = AfterComponentCI(raw, L"\\REGISTRY\\MACHINE")) {
    quarl::FormatW(out, cch, L"HKEY_LOCAL_MACHINE%s", rest);
    return;
  }
  const wchar_t* users = AfterComponentCI(raw, L"\\REGISTRY\\USER");
  if (!users) {
    quarl::CopyW(out, cch, raw);
    return;
  }
  if (!*users) {
    quarl::CopyW(out, cch, L"HKEY_USERS");
    return;
  }
  const wchar_t* sidStart = users + 1;
  size_t sidLen = 0;
  while (sidStart[sidLen] && sidStart[sidLen] != L'\\' && sidStart[sidLen] != L'_') ++sidLen;
  const wchar_t* after = sidStart + sidLen;
  const wchar_t* classesRest = AfterComponentCI(after, L"_Classes");
  const bool classes = *after == L'_' && classesRest;
  wchar_t sidText[256];
  PSID sid = nullptr;
  if (sidLen > 0 && sidLen < 256) {
    quarl::CopyNW(sidText, 256, sidStart, sidLen);
    if (!ConvertStringSidToSidW(sidText, &sid)) sid = nullptr;
  }
  if (!sid) {
    quarl::FormatW(out, cch, classes ? L"%s" : L"HKEY_USERS%s", classes ? raw : users);
    return;
  }
  const bool own = ctx.haveUser && EqualSid(sid, PSID(ctx.userSid));
  if (own && classes)
    quarl::FormatW(out, cch, L"HKEY_CLASSES_ROOT%s", classesRest);
  else if (own && (*after == 0 || *after == L'\\'))
    quarl::FormatW(out, cch, L"HKEY_CURRENT_USER%s", after);
  else
    OtherUser(sid, sidText, ctx, after, out, cch);
  LocalFree(sid);
}

void NamedObject(const wchar_t* raw, wchar_t* out, size_t cch) {
  const wchar_t* rest = nullptr;
  if (StartsWithCI(raw, L"\\BaseNamedObjects\\")) {
    rest = raw + 18;
  } else if (StartsWithCI(raw, L"\\Sessions\\")) {
    const wchar_t* p = raw + 10;
    const wchar_t* digits = p;
    while (iswdigit(*p)) ++p;
    if (p > digits && StartsWithCI(p, L"\\BaseNamedObjects\\")) rest = p + 18;
  }
  quarl::CopyW(out, cch, rest ? rest : raw);
}

// ---- the table -----------------------------------------------------------------

bool LengthTrouble(NTSTATUS_T st) {
  return st == kStatusInfoLengthMismatch || st == kStatusBufferTooSmall || st == kStatusBufferOverflow;
}

// The text of a name query into out; the record from the foreign allocator.
// Retries once with the length the system asks for (at most 64 KB).
BOOL QueryObjectText(PFN_NtQueryObject query, HANDLE h, ULONG infoClass, ULONG firstBytes, wchar_t* out, size_t cch,
                     BOOL* cut) {
  out[0] = 0;
  *cut = FALSE;
  if (!query) return FALSE;
  ULONG size = firstBytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    BYTE* rec = static_cast<BYTE*>(AllocForeignBytes(size, true));
    if (!rec) return FALSE;
    ULONG got = 0;
    NTSTATUS_T st = query(h, infoClass, rec, size, &got);
    if (st == kStatusSuccess) {
      BOOL ok = ReadObjectText(rec, (got && got <= size) ? got : size, out, cch, cut);
      FreeForeignBytes(rec);
      return ok;
    }
    FreeForeignBytes(rec);
    if (!LengthTrouble(st) || got <= size || got > kNameRecordLimit) return FALSE;
    size = got;
  }
  return FALSE;
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME c, e, k, u;
  if (!process || !GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  return (ULONGLONG(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

// The owner opened to duplicate its handles, with the right to read its times
// where that is given.
HANDLE OpenOwner(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (!h) h = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (!h) h = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
  return h;
}

bool Ended(HANDLE process) {
  return process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// The probe's record; freed by whoever sees it last: the caller when the
// query answered in time, else the probe's thread once it returns.
struct PROBE {
  volatile LONG state;
  HANDLE started;
  _HANDLEOBJECT::NTQUERYOBJECTPARAM param;
  NTSTATUS_T status;
  ULONG returned;
};

enum : LONG { kProbeMade, kProbeAsking, kProbeAnswered, kProbeAbandoned };

void FreeProbe(PROBE* p) {
  if (!p) return;
  if (p->param.handle) CloseHandle(p->param.handle);
  if (p->started) CloseHandle(p->started);
  HeapFree(GetProcessHeap(), 0, p->param.buffer);
  HeapFree(GetProcessHeap(), 0, p);
}

// Probes given up on whose threads still wait for the system. A thread that
// waits inside a system call is never ended from outside: ending a thread can
// leave the process's own locks and records behind it broken (seen under
// Wine: a later symbol lookup crashed). It is left to return by itself, and
// while too many are left, files are not probed at all.
constexpr LONG kMaxAbandonedProbes = 16;
SRWLOCK g_probeLock = SRWLOCK_INIT;
LONG g_abandoned;
HANDLE g_noneAbandoned;  // set while no probe is abandoned

HANDLE NoneAbandonedEvent() {
  AcquireSRWLockExclusive(&g_probeLock);
  if (!g_noneAbandoned) g_noneAbandoned = CreateEventW(nullptr, TRUE, g_abandoned == 0, nullptr);
  HANDLE h = g_noneAbandoned;
  ReleaseSRWLockExclusive(&g_probeLock);
  return h;
}

void ProbeAbandoned() {
  HANDLE none = NoneAbandonedEvent();
  AcquireSRWLockExclusive(&g_probeLock);
  if (g_abandoned++ == 0 && none) ResetEvent(none);
  ReleaseSRWLockExclusive(&g_probeLock);
}

void AbandonedProbeEnded() {
  AcquireSRWLockExclusive(&g_probeLock);
  if (--g_abandoned == 0 && g_noneAbandoned) SetEvent(g_noneAbandoned);
  ReleaseSRWLockExclusive(&g_probeLock);
}

}  // namespace

// ---- naming --------------------------------------------------------------------

void LoadNamingContext(KN_NAMING_CONTEXT* ctx) {
  memset(ctx, 0, sizeof *ctx);
  auto device = GetTestSeams()->queryDosDevice ? GetTestSeams()->queryDosDevice : QueryDosDeviceW;
  for (int i = 0; i < 26; ++i) {
    wchar_t drive[3] = {wchar_t(L'A' + i), L':', 0};
    wchar_t target[1024];
    DWORD got = device(drive, target, 1024);
    // The first text of the answer only, within what was written.
    if (got && got <= 1024) quarl::CopyNW(ctx->drives[i], MAX_PATH, target, got);
  }
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(8) BYTE buf[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD len = 0;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
      PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
      if (IsValidSid(sid) && GetLengthSid(sid) <= SECURITY_MAX_SID_SIZE) {
        memcpy(ctx->userSid, sid, GetLengthSid(sid));
        ctx->haveUser = TRUE;
      }
    }
    CloseHandle(token);
  }
  ctx->lookupAccount = GetTestSeams()->lookupAccount ? GetTestSeams()->lookupAccount : SystemLookupAccount;
}

void BuildHandleDisplayName(const wchar_t* type, const wchar_t* name, size_t nameChars, const KN_NAMING_CONTEXT& ctx,
                            const KN_HANDLE_FACTS& facts, wchar_t* out, size_t cch, BOOL* dosFile) {
  BOOL dos = FALSE;
  if (!out || !cch) return;
  out[0] = 0;
  wchar_t raw[_HANDLEOBJECT::kNameChars];
  raw[0] = 0;
  if (name) quarl::CopyNW(raw, _HANDLEOBJECT::kNameChars, name, nameChars);
  if (!type) type = L"";
  if (wcscmp(type, L"File") == 0) {
    FileName(raw, ctx, out, cch, &dos);
  } else if (wcscmp(type, L"Thread") == 0) {
    if (facts.threadOK) {
      if (facts.threadRunning && facts.imageName[0])
        quarl::FormatW(out, cch, L"%s (%d)\\Thread (%d)", facts.imageName, int(facts.threadOwner),
                       int(facts.threadId));
      else
        quarl::FormatW(out, cch, L"Process (%d)\\Thread (%d)", int(facts.threadOwner), int(facts.threadId));
    }
  } else if (wcscmp(type, L"Process") == 0) {
    if (facts.processOK && facts.processRunning && facts.imageName[0])
      quarl::FormatW(out, cch, L"%s (%d)", facts.imageName, int(facts.processId));
    else
      quarl::CopyW(out, cch, L"Unknown Process");
  } else if (wcscmp(type, L"Key") == 0) {
    KeyName(raw, ctx, out, cch);
  } else if (wcscmp(type, L"Token") == 0) {
    if (facts.tokenState == 1)
      quarl::FormatW(out, cch, L"%s\\%s", facts.tokenDomain, facts.tokenAccount);
    else if (facts.tokenState == 2)
      quarl::FormatW(out, cch, L"%d", int(facts.tokenError));
    else
      quarl::CopyW(out, cch, L"Unknown Token");
  } else {
    NamedObject(raw, out, cch);
  }
  if (dosFile) *dosFile = dos;
}

BOOL ReadObjectText(const BYTE* record, size_t bytes, wchar_t* out, size_t cch, BOOL* cut) {
  if (cut) *cut = FALSE;
  if (!out || !cch) return FALSE;
  out[0] = 0;
  if (!record || bytes < sizeof(KN_UNICODE_STRING)) return FALSE;
  KN_UNICODE_STRING us;
  memcpy(&us, record, sizeof us);
  if (us.Length == 0) return TRUE;
  if (us.Length % 2) return FALSE;
  const ULONG_PTR at = ULONG_PTR(us.Buffer) - ULONG_PTR(record);
  if (ULONG_PTR(us.Buffer) < ULONG_PTR(record) || at < sizeof(KN_UNICODE_STRING) || at >= bytes ||
      us.Length > bytes - at)
    return FALSE;
  const size_t chars = us.Length / 2;
  // The bytes need not be aligned for a character: copy them one by one.
  size_t n = 0;
  for (; n < chars && n + 1 < cch; ++n) {
    wchar_t c;
    memcpy(&c, record + at + n * 2, 2);
    if (!c) break;
    out[n] = c;
  }
  out[n] = 0;
  if (cut && n < chars && n + 1 >= cch) *cut = TRUE;
  return TRUE;
}

// ---- the probe -----------------------------------------------------------------

DWORD WINAPI _HANDLEOBJECT::NtQueryObjectThread(LPVOID param) {
  auto p = static_cast<PROBE*>(param);
  if (InterlockedCompareExchange(&p->state, kProbeAsking, kProbeMade) == kProbeMade) {
    SetEvent(p->started);
    PFN_NtQueryObject query = ObjectQuery();
    p->status = query ? query(p->param.handle, p->param.infoClass, p->param.buffer, p->param.size, &p->returned)
                      : kStatusInvalidInfoClass;
    if (InterlockedCompareExchange(&p->state, kProbeAnswered, kProbeAsking) == kProbeAsking) return 1;
  }
  // The caller gave up on this probe: nobody else reads the record.
  FreeProbe(p);
  AbandonedProbeEnded();
  return 1;
}

BOOL ProbeObjectName(HANDLE handle, DWORD timeoutMs, wchar_t* out, size_t cch, BOOL* cut) {
  if (cut) *cut = FALSE;
  if (out && cch) out[0] = 0;
  if (!out || !cch) return FALSE;
  if (AbandonedProbes() >= kMaxAbandonedProbes) return FALSE;
  auto p = static_cast<PROBE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PROBE)));
  if (!p) return FALSE;
  p->param.infoClass = kObjectNameInformation;
  p->param.size = kNameRecordLimit;
  p->param.buffer = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, p->param.size);
  p->started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The probe asks through a handle of its own, which lives as long as it.
  if (!p->param.buffer || !p->started ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &p->param.handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    p->param.handle = nullptr;
    FreeProbe(p);
    return FALSE;
  }
  HANDLE thread = CreateThread(nullptr, kProbeStackBytes, _HANDLEOBJECT::NtQueryObjectThread, p,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    FreeProbe(p);
    return FALSE;
  }
  // The time counts from the probe's own signal: its start (the libraries'
  // thread start-up included) is not the query's time.
  HANDLE waits[2] = {p->started, thread};
  const bool started = WaitForMultipleObjects(2, waits, FALSE, kProbeStartLimitMs) != WAIT_TIMEOUT;
  const bool answered = started && WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (!answered) {
    ProbeAbandoned();
    const LONG was = InterlockedExchange(&p->state, kProbeAbandoned);
    if (was != kProbeAnswered) return FALSE;  // its thread frees the record
    // It answered just now: the record is still this side's.
    AbandonedProbeEnded();
  }
  BOOL ok = FALSE;
  if (p->status == kStatusSuccess) {
    const ULONG got = (p->returned && p->returned <= p->param.size) ? p->returned : p->param.size;
    ok = ReadObjectText(static_cast<const BYTE*>(p->param.buffer), got, out, cch, cut);
  }
  FreeProbe(p);
  return ok;
}

LONG AbandonedProbes() {
  AcquireSRWLockShared(&g_probeLock);
  const LONG n = g_abandoned;
  ReleaseSRWLockShared(&g_probeLock);
  return n;
}

BOOL WaitForAbandonedProbes(DWORD timeoutMs) {
  HANDLE none = NoneAbandonedEvent();
  return none && WaitForSingleObject(none, timeoutMs) == WAIT_OBJECT_0;
}

// ---- the table -----------------------------------------------------------------

BOOL ReadHandleTable(KN_HANDLE_TABLE* table) {
  *table = {};
  PFN_NtQuerySystemInformation query = SystemQuery();
  if (!query) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  ULONG infoClass = kSystemExtendedHandleInformation;
  BYTE probe[256];
  ULONG need = 0;
  NTSTATUS_T st = query(infoClass, probe, sizeof probe, &need);
  if (st == kStatusInvalidInfoClass || st == static_cast<NTSTATUS_T>(0xC0000002)) {
    infoClass = kSystemHandleInformation;
    need = 0;
    st = query(infoClass, probe, sizeof probe, &need);
  }
  size_t size = 64 * 1024;
  if (need > size / 2) size = size_t(need) + need / 4 + 4096;
  for (int attempt = 0; attempt < kTableTries && size <= kTableLimit; ++attempt) {
    BYTE* data = static_cast<BYTE*>(AllocForeignBytes(size));
    if (!data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    ULONG got = 0;
    st = query(infoClass, data, ULONG(size), &got);
    if (st == kStatusSuccess) {
      table->data = data;
      table->size = (got && got <= size) ? got : size;
      table->infoClass = infoClass;
      return TRUE;
    }
    FreeForeignBytes(data);
    if (!LengthTrouble(st)) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    size_t next = size * 2;
    if (got > next) next = size_t(got) + got / 4;
    size = next;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

void FreeHandleTable(KN_HANDLE_TABLE* table) {
  FreeForeignBytes(table->data);
  *table = {};
}

namespace {

// The table's entry for that handle of that process; false when it has none.
bool FindEntry(DWORD pid, ULONG_PTR value, KN_HANDLE_ENTRY* found) {
  KN_HANDLE_TABLE table;
  if (!ReadHandleTable(&table)) return false;
  bool any = false;
  WalkHandleTable(table.infoClass, table.data, table.size, [&](const KN_HANDLE_ENTRY& e) {
    if (!any && e.pid == pid && e.value == value) {
      *found = e;
      any = true;
    }
  });
  FreeHandleTable(&table);
  return any;
}

}  // namespace

// ---- the object ----------------------------------------------------------------

_HANDLEOBJECT::_HANDLEOBJECT() {
  memset(static_cast<void*>(&hdr_), 0, sizeof hdr_);
  InitializeCriticalSection(&lock_);
  Init();
}

_HANDLEOBJECT::~_HANDLEOBJECT() {
  Delete();
  DeleteCriticalSection(&lock_);
}

_HANDLEOBJECT::_HANDLEOBJECT(const _HANDLEOBJECT& other) {
  memset(static_cast<void*>(&hdr_), 0, sizeof hdr_);
  InitializeCriticalSection(&lock_);
  Init();
  CopyFrom(other);
}

_HANDLEOBJECT& _HANDLEOBJECT::operator=(const _HANDLEOBJECT& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void _HANDLEOBJECT::CopyFrom(const _HANDLEOBJECT& other) {
  auto& src = const_cast<_HANDLEOBJECT&>(other);
  EnterCriticalSection(&src.lock_);
  EnterCriticalSection(&lock_);
  hdr_ = src.hdr_;
  remote_ = src.remote_;
  pid_ = src.pid_;
  references_ = src.references_;
  pagedQuota_ = src.pagedQuota_;
  nonPagedQuota_ = src.nonPagedQuota_;
  dosFile_ = src.dosFile_;
  access_ = src.access_;
  memcpy(objectName_, src.objectName_, sizeof objectName_);
  memcpy(display_, src.display_, sizeof display_);
  memcpy(type_, src.type_, sizeof type_);
  seen_ = src.seen_;
  object_ = src.object_;
  typeIndex_ = src.typeIndex_;
  attributes_ = src.attributes_;
  nameCut_ = src.nameCut_;
  ownerCreated_ = src.ownerCreated_;
  LeaveCriticalSection(&lock_);
  LeaveCriticalSection(&src.lock_);
}

__attribute__((noinline)) BOOL _HANDLEOBJECT::Init() {
  EnterCriticalSection(&lock_);
  quarl::HeaderSet(hdr_, kHandleSig1, kObjectSig2, QUARL_CALLER_ADDRESS(), sizeof(*this));
  remote_ = nullptr;
  pid_ = references_ = pagedQuota_ = nonPagedQuota_ = access_ = seen_ = 0;
  dosFile_ = FALSE;
  objectName_[0] = display_[0] = type_[0] = 0;
  object_ = 0;
  typeIndex_ = 0;
  attributes_ = 0;
  nameCut_ = FALSE;
  ownerCreated_ = 0;
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL _HANDLEOBJECT::ReInit() {
  Delete();
  return Init();
}

BOOL _HANDLEOBJECT::Delete() {
  EnterCriticalSection(&lock_);
  if (IsClassReady()) quarl::HeaderMarkDeleted(hdr_);
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL _HANDLEOBJECT::IsClassReady() const { return quarl::HeaderIs(hdr_, kHandleSig1, kObjectSig2); }

void _HANDLEOBJECT::SetIdentity(const KN_HANDLE_ENTRY& entry, ULONGLONG ownerCreated) {
  EnterCriticalSection(&lock_);
  remote_ = reinterpret_cast<HANDLE>(entry.value);
  pid_ = DWORD(entry.pid);
  access_ = entry.access;
  object_ = entry.object;
  typeIndex_ = entry.typeIndex;
  attributes_ = entry.attributes;
  ownerCreated_ = ownerCreated;
  references_ = pagedQuota_ = nonPagedQuota_ = 0;
  dosFile_ = FALSE;
  nameCut_ = FALSE;
  objectName_[0] = display_[0] = type_[0] = 0;
  LeaveCriticalSection(&lock_);
}

BOOL _HANDLEOBJECT::SameIdentity(const KN_HANDLE_ENTRY& e) const {
  if (!IsClassReady()) return FALSE;
  if (reinterpret_cast<ULONG_PTR>(remote_) != e.value || pid_ != e.pid) return FALSE;
  if (typeIndex_ != e.typeIndex || access_ != e.access) return FALSE;
  if (object_ && e.object && object_ != e.object) return FALSE;
  return TRUE;
}

BOOL _HANDLEOBJECT::QueryInfoEntry(const KN_HANDLE_ENTRY& entry, HANDLE owner, ULONGLONG ownerCreated,
                                   KN_HANDLE_PASS* pass) {
  if (!IsClassReady()) return FALSE;
  SetIdentity(entry, ownerCreated);
  HANDLE dup = nullptr;
  if (!owner || !DuplicateHandle(owner, reinterpret_cast<HANDLE>(entry.value), GetCurrentProcess(), &dup, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS))
    return FALSE;
  KN_HANDLE_PASS own;
  if (!pass) pass = &own;
  PFN_NtQueryObject query = ObjectQuery();
  KN_OBJECT_BASIC_INFORMATION basic = {};
  ULONG got = 0;
  const bool basicOK = query && query(dup, kObjectBasicInformation, &basic, sizeof basic, &got) == kStatusSuccess &&
                       (got == 0 || got >= sizeof basic);
  wchar_t type[kTypeChars];
  BOOL cutType;
  QueryObjectText(query, dup, kObjectTypeInformation, kTypeRecordBytes, type, kTypeChars, &cutType);
  wchar_t* name = new (std::nothrow) wchar_t[kNameChars];
  wchar_t* display = new (std::nothrow) wchar_t[kNameChars];
  auto* facts = new (std::nothrow) KN_HANDLE_FACTS();
  if (!name || !display || !facts) {
    delete[] name;
    delete[] display;
    delete facts;
    CloseHandle(dup);
    return FALSE;
  }
  BOOL cut = FALSE;
  if (wcscmp(type, L"File") == 0)
    ProbeObjectName(dup, kProbeMs, name, kNameChars, &cut);
  else
    QueryObjectText(query, dup, kObjectNameInformation, 4096, name, kNameChars, &cut);

  if (wcscmp(type, L"Process") == 0) {
    KN_PROCESS_BASIC_RECORD pb = {};
    auto qp = GetNtApi().NtQueryInformationProcess;
    if (qp && qp(dup, 0, &pb, sizeof pb, nullptr) == kStatusSuccess) {
      facts->processOK = TRUE;
      facts->processId = DWORD(pb.UniqueProcessId);
      facts->processRunning = pb.ExitStatus == kStillActive;
      if (facts->processRunning) quarl::CopyW(facts->imageName, MAX_PATH, pass->Image(facts->processId));
    }
  } else if (wcscmp(type, L"Thread") == 0) {
    KN_THREAD_BASIC_INFORMATION tb = {};
    auto qt = GetNtApi().NtQueryInformationThread;
    if (qt && qt(dup, kThreadBasicInformation, &tb, sizeof tb, nullptr) == kStatusSuccess) {
      facts->threadOK = TRUE;
      facts->threadOwner = DWORD(ULONG_PTR(tb.ClientId.UniqueProcess));
      facts->threadId = DWORD(ULONG_PTR(tb.ClientId.UniqueThread));
      facts->threadRunning = tb.ExitStatus == kStillActive;
      if (facts->threadRunning) quarl::CopyW(facts->imageName, MAX_PATH, pass->Image(facts->threadOwner));
    }
  } else if (wcscmp(type, L"Token") == 0) {
    alignas(8) BYTE buf[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD len = 0;
    if (GetTokenInformation(dup, TokenUser, buf, sizeof buf, &len) && len <= sizeof buf) {
      PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
      const ULONG_PTR at = ULONG_PTR(sid) - ULONG_PTR(buf);
      if (at < len && IsValidSid(sid) && GetLengthSid(sid) <= len - at) {
        const KN_NAMING_CONTEXT& ctx = pass->Context();
        if (ctx.lookupAccount && ctx.lookupAccount(sid, facts->tokenDomain, 256, facts->tokenAccount, 256)) {
          facts->tokenState = 1;
        } else {
          facts->tokenState = 2;
          facts->tokenError = GetLastError();
        }
      }
    }
  }
  BOOL dos = FALSE;
  BuildHandleDisplayName(type, name, kNameChars, pass->Context(), *facts, display, kNameChars, &dos);

  EnterCriticalSection(&lock_);
  if (basicOK) {
    references_ = basic.PointerCount;
    pagedQuota_ = basic.PagedPoolCharge;
    nonPagedQuota_ = basic.NonPagedPoolCharge;
  }
  dosFile_ = dos;
  nameCut_ = cut;
  quarl::CopyW(objectName_, kNameChars, name);
  quarl::CopyW(display_, kNameChars, display);
  quarl::CopyW(type_, kTypeChars, type);
  LeaveCriticalSection(&lock_);
  delete[] name;
  delete[] display;
  delete facts;
  CloseHandle(dup);
  return TRUE;
}

BOOL _HANDLEOBJECT::QueryInfoProcess(HANDLE remote, HANDLE owner, DWORD pid) {
  if (!IsClassReady()) return FALSE;
  KN_HANDLE_ENTRY entry = {};
  if (!FindEntry(pid, reinterpret_cast<ULONG_PTR>(remote), &entry)) {
    entry.pid = pid;
    entry.value = reinterpret_cast<ULONG_PTR>(remote);
  }
  return QueryInfoEntry(entry, owner, CreationOf(owner), nullptr);
}

BOOL _HANDLEOBJECT::QueryInfo(HANDLE remote, DWORD pid) {
  if (!IsClassReady()) return FALSE;
  HANDLE owner = OpenOwner(pid);
  if (!owner) return FALSE;
  BOOL ok = QueryInfoProcess(remote, owner, pid);
  CloseKeepingError(owner);
  return ok;
}

BOOL _HANDLEOBJECT::CloseRemoteHandle() {
  if (!IsClassReady()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  _HANDLEOBJECT listed(*this);
  if (listed.attributes_ & kHandleProtectFromClose) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  HANDLE owner = OpenOwner(listed.pid_);
  if (!owner) return FALSE;
  // The owner must still be the process that was listed.
  if (Ended(owner) || CreationOf(owner) != listed.ownerCreated_) {
    CloseHandle(owner);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  KN_HANDLE_ENTRY now = {};
  if (!FindEntry(listed.pid_, reinterpret_cast<ULONG_PTR>(listed.remote_), &now)) {
    CloseHandle(owner);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!listed.SameIdentity(now) || (now.attributes & kHandleProtectFromClose)) {
    CloseHandle(owner);
    SetLastError((now.attributes & kHandleProtectFromClose) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The table cannot tell two objects of one type and access apart where the
  // system gives no address: the type and name must match too.
  _HANDLEOBJECT current;
  current.QueryInfoEntry(now, owner, listed.ownerCreated_, nullptr);
  if (wcscmp(current.type_, listed.type_) != 0 || wcscmp(current.objectName_, listed.objectName_) != 0) {
    CloseHandle(owner);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE dup = nullptr;
  if (!DuplicateHandle(owner, listed.remote_, GetCurrentProcess(), &dup, 0, FALSE,
                       DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    CloseKeepingError(owner);
    return FALSE;
  }
  CloseHandle(dup);
  CloseHandle(owner);
  return TRUE;
}

HANDLE _HANDLEOBJECT::GetRemoteHandle() const { return IsClassReady() ? remote_ : nullptr; }
DWORD _HANDLEOBJECT::GetOwnerProcessID() const { return IsClassReady() ? pid_ : 0; }
DWORD _HANDLEOBJECT::GetReferenceCount() const { return IsClassReady() ? references_ : 0; }
DWORD _HANDLEOBJECT::GetPagedPoolQuota() const { return IsClassReady() ? pagedQuota_ : 0; }
DWORD _HANDLEOBJECT::GetNonPagedPoolQuota() const { return IsClassReady() ? nonPagedQuota_ : 0; }
DWORD _HANDLEOBJECT::GetDesiredAccess() const { return IsClassReady() ? access_ : 0; }
BOOL _HANDLEOBJECT::IsDosFile() const { return IsClassReady() ? dosFile_ : FALSE; }
ULONG_PTR _HANDLEOBJECT::GetObjectAddress() const { return IsClassReady() ? object_ : 0; }
USHORT _HANDLEOBJECT::GetTypeIndex() const { return IsClassReady() ? typeIndex_ : 0; }
ULONG _HANDLEOBJECT::GetAttributes() const { return IsClassReady() ? attributes_ : 0; }
BOOL _HANDLEOBJECT::IsNameCut() const { return IsClassReady() ? nameCut_ : FALSE; }
ULONGLONG _HANDLEOBJECT::GetOwnerCreationTime() const { return IsClassReady() ? ownerCreated_ : 0; }
const wchar_t* _HANDLEOBJECT::GetObjectName() const { return IsClassReady() ? objectName_ : L""; }
const wchar_t* _HANDLEOBJECT::GetObjectPrintStr() const { return IsClassReady() ? display_ : L""; }
const wchar_t* _HANDLEOBJECT::GetObjectTypeStr() const { return IsClassReady() ? type_ : L""; }

namespace {
const wchar_t* CopyUnder(CRITICAL_SECTION* lock, bool ready, const wchar_t* field, wchar_t* buf, DWORD bytes) {
  if (!buf || bytes < sizeof(wchar_t)) return L"";
  if (!ready) {
    buf[0] = 0;
    return L"";
  }
  EnterCriticalSection(lock);
  quarl::CopyW(buf, quarl::CchFromBytes(bytes), field);
  LeaveCriticalSection(lock);
  return buf;
}
}  // namespace

const wchar_t* _HANDLEOBJECT::GetObjectNameStr(wchar_t* buf, DWORD bytes) {
  return CopyUnder(&lock_, IsClassReady(), objectName_, buf, bytes);
}
const wchar_t* _HANDLEOBJECT::GetObjectDisplayStr(wchar_t* buf, DWORD bytes) {
  return CopyUnder(&lock_, IsClassReady(), display_, buf, bytes);
}
const wchar_t* _HANDLEOBJECT::GetObjectTypeStr(wchar_t* buf, DWORD bytes) {
  return CopyUnder(&lock_, IsClassReady(), type_, buf, bytes);
}

// ---- the list ------------------------------------------------------------------

_HANDLELIST::_HANDLELIST() {
  memset(static_cast<void*>(&hdr_), 0, sizeof hdr_);
  count_ = capacity_ = 0;
  items_ = nullptr;
  InitializeCriticalSection(&lock_);
  Init();
}

_HANDLELIST::~_HANDLELIST() {
  Delete();
  DeleteCriticalSection(&lock_);
}

__attribute__((noinline)) BOOL _HANDLELIST::Init() {
  EnterCriticalSection(&lock_);
  if (!IsClassReady()) {
    count_ = 0;
    pid_ = 0;
    created_ = 0;
    gone_ = FALSE;
    cut_ = FALSE;
    quarl::HeaderSet(hdr_, kHandleSig1, kListSig2, QUARL_CALLER_ADDRESS(), sizeof(*this));
  }
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL _HANDLELIST::ReInit() {
  Delete();
  return Init();
}

BOOL _HANDLELIST::Delete() {
  EnterCriticalSection(&lock_);
  if (IsClassReady()) {
    for (DWORD i = 0; i < count_; ++i) {
      items_[i]->Delete();
      delete items_[i];
    }
    HeapFree(GetProcessHeap(), 0, items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
    pid_ = 0;
    created_ = 0;
    gone_ = cut_ = FALSE;
    quarl::HeaderMarkDeleted(hdr_);
  }
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL _HANDLELIST::IsClassReady() const { return quarl::HeaderIs(hdr_, kHandleSig1, kListSig2); }

BOOL _HANDLELIST::Reserve(DWORD count) {
  if (count <= capacity_) return TRUE;
  DWORD want = capacity_ ? capacity_ : 256;
  while (want < count) {
    if (want > 0x7FFFFFFF / sizeof(void*)) return FALSE;
    want *= 2;
  }
  void* grown = items_ ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, items_, SIZE_T(want) * sizeof(void*))
                       : HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T(want) * sizeof(void*));
  if (!grown) return FALSE;
  items_ = static_cast<_HANDLEOBJECT**>(grown);
  capacity_ = want;
  return TRUE;
}

void _HANDLELIST::RemoveAt(DWORD index) {
  items_[index]->Delete();
  delete items_[index];
  for (DWORD i = index + 1; i < count_; ++i) items_[i - 1] = items_[i];
  items_[--count_] = nullptr;
}

BOOL _HANDLELIST::QueryHandlesProcess(DWORD pid) {
  if (!IsClassReady()) return FALSE;
  HANDLE owner = OpenOwner(pid);
  const ULONGLONG created = CreationOf(owner);
  KN_HANDLE_TABLE table;
  if (!ReadHandleTable(&table)) {
    if (owner) CloseHandle(owner);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  EnterCriticalSection(&lock_);
  if (pid != pid_) {
    while (count_) RemoveAt(count_ - 1);
    gone_ = FALSE;
    pid_ = pid;
    created_ = created;
  } else if (!created_ && !gone_) {
    created_ = created;  // the times could not be read before
  }
  // The process listed so far has ended, or its ID went to another one.
  if (gone_ || Ended(owner) || (created_ && created != created_)) {
    gone_ = TRUE;
    while (count_) RemoveAt(count_ - 1);
  } else {
    std::unordered_map<ULONG_PTR, DWORD> byValue;
    byValue.reserve(count_ * 2 + 16);
    for (DWORD i = 0; i < count_; ++i) {
      items_[i]->seen_ = 0;
      byValue.emplace(reinterpret_cast<ULONG_PTR>(items_[i]->remote_), i);
    }
    KN_HANDLE_PASS pass;
    WalkHandleTable(table.infoClass, table.data, table.size, [&](const KN_HANDLE_ENTRY& e) {
      if (e.pid != pid) return;
      auto it = byValue.find(e.value);
      if (it != byValue.end()) {
        _HANDLEOBJECT* o = items_[it->second];
        if (o->seen_) return;  // a value twice in one table: the first one holds
        o->seen_ = 1;
        // The value now holds another object: read it again.
        if (!o->SameIdentity(e)) o->QueryInfoEntry(e, owner, created_, &pass);
        return;
      }
      if (!Reserve(count_ + 1)) {
        cut_ = TRUE;
        return;
      }
      auto* o = new (std::nothrow) _HANDLEOBJECT();
      if (!o) {
        cut_ = TRUE;
        return;
      }
      o->QueryInfoEntry(e, owner, created_, &pass);  // the identity stays when the queries fail
      o->seen_ = 1;
      byValue.emplace(e.value, count_);
      items_[count_++] = o;
    });
    // The vanished leave in one sweep; the freed slots are cleared.
    DWORD kept = 0;
    for (DWORD i = 0; i < count_; ++i) {
      if (items_[i]->seen_) {
        items_[kept++] = items_[i];
      } else {
        items_[i]->Delete();
        delete items_[i];
      }
    }
    for (DWORD i = kept; i < count_; ++i) items_[i] = nullptr;
    count_ = kept;
  }
  LeaveCriticalSection(&lock_);
  FreeHandleTable(&table);
  if (owner) CloseHandle(owner);
  return TRUE;
}

BOOL _HANDLELIST::QuerySystemHandles() {
  if (!IsClassReady()) return FALSE;
  KN_HANDLE_TABLE table;
  if (!ReadHandleTable(&table)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  EnterCriticalSection(&lock_);
  KN_HANDLE_PASS pass;
  ULONG_PTR openPid = ~ULONG_PTR(0);
  HANDLE owner = nullptr;
  ULONGLONG created = 0;
  WalkHandleTable(table.infoClass, table.data, table.size, [&](const KN_HANDLE_ENTRY& e) {
    if (!Reserve(count_ + 1)) {
      cut_ = TRUE;
      return;
    }
    auto* o = new (std::nothrow) _HANDLEOBJECT();
    if (!o) {
      cut_ = TRUE;
      return;
    }
    if (e.pid != openPid) {
      if (owner) CloseHandle(owner);
      openPid = e.pid;
      owner = OpenOwner(DWORD(e.pid));
      created = CreationOf(owner);
    }
    if (owner)
      o->QueryInfoEntry(e, owner, created, &pass);
    else
      o->SetIdentity(e, created);
    items_[count_++] = o;
  });
  if (owner) CloseHandle(owner);
  LeaveCriticalSection(&lock_);
  FreeHandleTable(&table);
  return TRUE;
}

DWORD _HANDLELIST::GetHandleCount() const { return IsClassReady() ? count_ : 0; }

_HANDLEOBJECT* _HANDLELIST::GetHandlePtr(DWORD index) const {
  if (!IsClassReady() || index >= count_) return nullptr;
  return items_[index];
}

_HANDLEOBJECT _HANDLELIST::GetHandle(DWORD index) const {
  _HANDLEOBJECT* o = GetHandlePtr(index);
  return o ? _HANDLEOBJECT(*o) : _HANDLEOBJECT();
}

_HANDLEOBJECT* _HANDLELIST::FindHandle(HANDLE remote) const {
  if (!IsClassReady()) return nullptr;
  for (DWORD i = 0; i < count_; ++i)
    if (items_[i]->remote_ == remote) return items_[i];
  return nullptr;
}

BOOL _HANDLELIST::ForgetHandle(HANDLE remote) {
  if (!IsClassReady()) return FALSE;
  EnterCriticalSection(&lock_);
  BOOL found = FALSE;
  for (DWORD i = 0; i < count_ && !found; ++i) {
    if (items_[i]->remote_ == remote) {
      RemoveAt(i);
      found = TRUE;
    }
  }
  LeaveCriticalSection(&lock_);
  return found;
}

BOOL _HANDLELIST::IsProcessGone() const { return IsClassReady() ? gone_ : FALSE; }
BOOL _HANDLELIST::IsCut() const { return IsClassReady() ? cut_ : FALSE; }

}  // namespace kinetra
