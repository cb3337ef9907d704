// Target "registry": the readers of registry values the suite stores and reads
// back - the suspension records (process control), the option store, the stored
// languages of both runtimes and the autostart entry. An input is a list of
// values (where, type, name, bytes) that is written to the registry as it
// stands before the readers run; whatever type, size and bytes a value has, the
// system hands it to the readers as the registry holds it.
//
// The current user's key of this process is redirected to a scratch key of its
// own (deleted at the end), so no value of the tests, the programs or the user
// is read or changed, and no Run entry or option is left behind.
#include <windows.h>

#include <cstring>
#include <string>

#include "dovrak/langmodule.h"
#include "kinetra/procctl.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "tests/fuzz/fuzz.h"

namespace {

const wchar_t kScratchParent[] = L"Software\\Quenby Software\\Fuzz scratch";
const wchar_t kOptionsKey[] = L"Software\\Quenby Software\\Fuzz options";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kLangModuleKey[] = L"Software\\Quenby Software\\Fuzz module\\UILang";

// Where a value of the input goes.
enum Slot {
  kProcessRecord,     // a suspension record of the process key, named by the input
  kOwnProcessRecord,  // named by this process's ID; bytes XOR its creation time
  kThreadRecord,
  kOwnThreadRecord,   // named by this thread's ID; bytes XOR its creation time
  kOptionDword,
  kOptionLanguage,
  kOptionPlacement,
  kOptionNamed,       // an option named by the input
  kAutostart,
  kModuleLanguage,
  kSlots
};

HKEY g_realUser;  // the real current user's key, opened before the redirection
HKEY g_scratch;
wchar_t g_scratchName[64];
HKEY g_keys[kSlots];
HWND g_window;
ULONGLONG g_processCreated, g_threadCreated;
UIL_LANGMODULE* g_module;

HKEY Create(HKEY root, const wchar_t* path) {
  HKEY k = nullptr;
  return RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS ? k
                                                                                                           : nullptr;
}

void ClearValues(HKEY key) {
  for (int n = 0; n < 4096; ++n) {
    wchar_t name[16384];
    DWORD chars = 16384;
    if (RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
    if (RegDeleteValueW(key, name) != ERROR_SUCCESS) return;
  }
}

ULONGLONG AsNumber(const FILETIME& t) { return ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// Scratch keys of runs that are gone (a crashed run may leave one behind).
void RemoveStaleScratch() {
  HKEY parent;
  if (RegOpenKeyExW(g_realUser, kScratchParent, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) return;
  for (DWORD i = 0; i < 256;) {
    wchar_t name[64];
    DWORD chars = 64;
    if (RegEnumKeyExW(parent, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DWORD pid = wcstoul(name, nullptr, 10);
    HANDLE h = pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr;
    DWORD code = 0;
    bool alive = h && GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    if (h) CloseHandle(h);
    // The tree goes with its key, so the next key takes this index.
    if (!alive && RegDeleteTreeW(parent, name) == ERROR_SUCCESS) continue;
    ++i;
  }
  RegCloseKey(parent);
}

void SetUp() {
  RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, &g_realUser);
  RemoveStaleScratch();
  quarl::FormatW(g_scratchName, 64, L"%s\\%u", kScratchParent, GetCurrentProcessId());
  g_scratch = Create(g_realUser, g_scratchName);
  if (!g_scratch || RegOverridePredefKey(HKEY_CURRENT_USER, g_scratch) != ERROR_SUCCESS)
    fuzz::Fail("the current user's key cannot be redirected to a scratch key");

  g_keys[kProcessRecord] = g_keys[kOwnProcessRecord] = Create(HKEY_CURRENT_USER, PRM_SUSPENDED_PROCESSES_KEY);
  g_keys[kThreadRecord] = g_keys[kOwnThreadRecord] = Create(HKEY_CURRENT_USER, PRM_SUSPENDED_THREADS_KEY);
  regOptions.Init(HKEY_CURRENT_USER, kOptionsKey);
  g_keys[kOptionDword] = g_keys[kOptionLanguage] = g_keys[kOptionPlacement] = g_keys[kOptionNamed] =
      regOptions.GetKey();
  g_keys[kAutostart] = Create(HKEY_CURRENT_USER, kRunKey);
  g_keys[kModuleLanguage] = Create(HKEY_CURRENT_USER, kLangModuleKey);
  for (HKEY k : g_keys)
    if (!k) fuzz::Fail("a scratch key cannot be made");

  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  g_processCreated = AsNumber(created);
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  g_threadCreated = AsNumber(created);
  // A hidden window for the placement reader (none without a display).
  g_window = CreateWindowExW(0, L"STATIC", L"fuzz", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  static UIL_LANGMODULE module;
  g_module = &module;
}

void TearDown() {
  if (g_window) DestroyWindow(g_window);
  g_window = nullptr;
  // The option store keeps its key (it cannot be closed from outside).
  for (Slot s : {kProcessRecord, kThreadRecord, kAutostart, kModuleLanguage})
    if (g_keys[s]) RegCloseKey(g_keys[s]);
  for (HKEY& k : g_keys) k = nullptr;
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  if (g_scratch) RegCloseKey(g_scratch);
  g_scratch = nullptr;
  if (g_realUser) {
    RegDeleteTreeW(g_realUser, g_scratchName);
    RegDeleteKeyW(g_realUser, kScratchParent);  // only when no other run's key is in it
    RegCloseKey(g_realUser);
    g_realUser = nullptr;
  }
}

// One value of the input: slot (1 byte), type (4), name length in characters (2)
// and name, data length (2) and data; lengths are cut to what the input holds.
struct Value {
  Slot slot;
  DWORD type;
  std::wstring name;
  const BYTE* data;
  size_t bytes;
};

bool Next(const BYTE* data, size_t size, size_t* at, Value* v) {
  if (*at >= size) return false;
  v->slot = Slot(data[*at] % kSlots);
  v->type = DWORD(fuzz::Peek(data, size, *at + 1, 4));
  size_t chars = size_t(fuzz::Peek(data, size, *at + 5, 2)) % 512;
  size_t p = *at + 7;
  v->name.clear();
  for (size_t i = 0; i < chars && p + 1 < size; ++i, p += 2) v->name.push_back(wchar_t(data[p] | data[p + 1] << 8));
  size_t bytes = size_t(fuzz::Peek(data, size, p, 2));
  p = p + 2 < size ? p + 2 : size;
  v->data = data + p;
  v->bytes = bytes < size - p ? bytes : size - p;
  *at = p + v->bytes;
  return true;
}

std::wstring Decimal(DWORD id) {
  wchar_t text[16];
  quarl::FormatW(text, 16, L"%u", id);
  return text;
}

void Write(const Value& v) {
  std::wstring name = v.name.c_str();  // up to the first null character
  std::vector<BYTE> bytes(v.data, v.data + v.bytes);
  switch (v.slot) {
    case kOwnProcessRecord:
    case kOwnThreadRecord: {
      name = Decimal(v.slot == kOwnProcessRecord ? GetCurrentProcessId() : GetCurrentThreadId());
      ULONGLONG created = v.slot == kOwnProcessRecord ? g_processCreated : g_threadCreated;
      for (size_t i = 0; i < 8 && i < bytes.size(); ++i) bytes[i] = BYTE(bytes[i] ^ BYTE(created >> (8 * i)));
      break;
    }
    case kOptionDword: name = L"FuzzNumber"; break;
    case kOptionLanguage: name = L"LangID"; break;
    case kOptionPlacement: name = L"FuzzPlacement"; break;
    case kAutostart: name = L"FuzzAutostart"; break;
    case kModuleLanguage: name = L"UILanguage"; break;
    default: break;
  }
  RegSetValueExW(g_keys[v.slot], name.c_str(), 0, v.type, bytes.empty() ? nullptr : bytes.data(),
                 DWORD(bytes.size()));
}

void Run(const BYTE* data, size_t size) {
  for (HKEY k : {g_keys[kProcessRecord], g_keys[kThreadRecord], g_keys[kOptionDword], g_keys[kAutostart],
                 g_keys[kModuleLanguage]})
    ClearValues(k);
  std::wstring named;
  Value v;
  for (size_t at = 0; Next(data, size, &at, &v);) {
    Write(v);
    if (v.slot == kOptionNamed) named = v.name.c_str();
  }

  // Process control: the records of this process and thread, then the walk
  // over all records (which never resumes this process).
  if (PRM_IsProcessSuspended(GetCurrentProcessId())) fuzz::Reached("valid process records");
  if (PRM_IsThreadSuspended(GetCurrentThreadId())) fuzz::Reached("valid thread records");
  PRM_ResumeAll();

  // The option store, into buffers that end at a no-access page: the size of
  // the stored placement, one byte less, and one byte.
  regOptions.GetOptionDWORD(L"FuzzNumber", 7);
  regOptions.GetOptionBOOL(L"FuzzNumber", TRUE);
  regOptions.IsOptionSet(named.c_str());
  for (DWORD bytes : {DWORD(sizeof(WINDOWPLACEMENT)), DWORD(sizeof(WINDOWPLACEMENT) - 1), DWORD(1),
                      DWORD(size % 300)}) {
    void* buffer = fuzz::GuardAlloc(bytes);
    DWORD got = 0xFFFFFFFF;
    BOOL ok = regOptions.GetOptionBINARY(named.c_str(), buffer, bytes, &got);
    if (ok) fuzz::Reached("options read");
    if ((ok && got > bytes) || (!ok && got != 0)) fuzz::Fail("option read reports more than the buffer holds");
    fuzz::GuardFree(buffer);
  }
  quarl::LoadLangSettings();
  if (g_window && quarl::RestoreWindowPlacement(g_window, L"FuzzPlacement", FALSE, TRUE))
    fuzz::Reached("placements restored");

  if (quarl::GetAutostartEntry(L"FuzzAutostart")) fuzz::Reached("autostart entries matched");

  g_module->Init(GetModuleHandleW(nullptr), L"Fuzz", L"Fuzz module", 0x409);
  if (g_module->GetKey()) RegCloseKey(g_module->GetKey());
}

void Fields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  size_t at = 0;
  Value v;
  while (at < size) {
    size_t start = at;
    if (!Next(data, size, &at, &v)) break;
    out->push_back({start + 1, 4});
    out->push_back({start + 5, 2});
    size_t dataLength = size_t(v.data - data) - 2;
    out->push_back({dataLength, 2});
    if (v.bytes >= 4) out->push_back({size_t(v.data - data), 4});
  }
}

// ---- crafted values ------------------------------------------------------------

void Put(fuzz::Bytes* b, Slot slot, DWORD type, const std::wstring& name, const void* data, size_t bytes) {
  b->push_back(BYTE(slot));
  fuzz::Append(b, type);
  fuzz::Append(b, WORD(name.size()));
  const BYTE* n = reinterpret_cast<const BYTE*>(name.data());
  b->insert(b->end(), n, n + name.size() * sizeof(wchar_t));
  fuzz::Append(b, WORD(bytes));
  const BYTE* d = static_cast<const BYTE*>(data);
  b->insert(b->end(), d, d + bytes);
}

void Seeds(std::vector<fuzz::Bytes>* out) {
  const BYTE zeros[16] = {};
  DWORD number = 1;
  WINDOWPLACEMENT wp = {};
  wp.length = sizeof wp;
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = {40, 40, 400, 300};
  const wchar_t autostart[] = L"\"C:\\fuzz\\lk_fuzz.exe\" /autostart";
  fuzz::Bytes b;
  // Valid records of this process and thread (zero bytes XOR the creation time).
  Put(&b, kOwnProcessRecord, REG_BINARY, L"", zeros, 8);
  Put(&b, kOwnThreadRecord, REG_BINARY, L"", zeros, 8);
  Put(&b, kProcessRecord, REG_BINARY, L"4", zeros, 8);
  Put(&b, kProcessRecord, REG_BINARY, L"-1", zeros, 8);
  Put(&b, kThreadRecord, REG_BINARY, L"2147483647", zeros, 8);
  Put(&b, kOptionDword, REG_DWORD, L"", &number, 4);
  Put(&b, kOptionLanguage, REG_DWORD, L"", &number, 4);
  Put(&b, kOptionPlacement, REG_BINARY, L"", &wp, sizeof wp);
  Put(&b, kOptionNamed, REG_BINARY, L"Named", &wp, sizeof wp);
  Put(&b, kAutostart, REG_SZ, L"", autostart, sizeof autostart);
  Put(&b, kModuleLanguage, REG_DWORD, L"", &number, 4);
  out->push_back(b);

  // The wrong types and sizes: a text where a number belongs, a record of 7
  // and of 9 bytes, a placement one byte short, an unterminated text that fills
  // the reader's buffer, a name longer than the record walk takes.
  b.clear();
  const wchar_t text[] = L"1033";
  Put(&b, kOptionDword, REG_SZ, L"", text, sizeof text);
  Put(&b, kOptionLanguage, REG_QWORD, L"", zeros, 8);
  Put(&b, kOwnProcessRecord, REG_BINARY, L"", zeros, 7);
  Put(&b, kOwnThreadRecord, REG_BINARY, L"", zeros, 9);
  Put(&b, kOptionPlacement, REG_BINARY, L"", &wp, sizeof wp - 1);
  Put(&b, kModuleLanguage, REG_BINARY, L"", zeros, 2);
  std::wstring full(1023, L'x');
  Put(&b, kAutostart, REG_SZ, L"", full.data(), full.size() * sizeof(wchar_t));
  Put(&b, kProcessRecord, REG_BINARY, std::wstring(300, L'7'), zeros, 8);
  Put(&b, kThreadRecord, REG_DWORD, L"12", zeros, 4);
  out->push_back(b);

  // Many records with names that only look like IDs.
  b.clear();
  for (const wchar_t* n : {L"0", L"00", L"+5", L" 5", L"5 ", L"99999999999", L"-2147483648", L"-2147483649", L"4x"})
    Put(&b, kProcessRecord, REG_BINARY, n, zeros, 8);
  out->push_back(b);
}

const fuzz::Target kTarget = {"registry", 8192, SetUp, TearDown, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
