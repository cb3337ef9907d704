// Targets of the properties window's readers of foreign bytes.
//
// "strings": the string extraction over a file's bytes. An input is the file;
// every string handed out must be terminated, at most 255 characters long, and
// lie in the extractor's own buffer.
//
// "token": the readers of the token's buffers. An input is a mode byte (user,
// groups or privileges) and the buffer as the system fills it, with each SID
// pointer given as an offset into the buffer (turned into an address once the
// buffer sits before its no-access page). Every SID handed out must lie in the
// buffer with all its bytes.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "larkon/inspect/stringextract.h"
#include "larkon/inspect/tokenrules.h"
#include "tests/fuzz/fuzz.h"

namespace {

// ---- strings -----------------------------------------------------------------------

larkon::STRINGCLASSES* g_classes;

void StringsSetUp() {
  g_classes = new larkon::STRINGCLASSES;
  if (!larkon::BuildStringClasses(1252, g_classes)) fuzz::Fail("no classes for code page 1252");
}

void StringsTearDown() {
  delete g_classes;
  g_classes = nullptr;
}

BOOL CheckString(void*, const wchar_t* text, size_t length) {
  if (length > larkon::kMaxStringChars) fuzz::Fail("string longer than 255 characters");
  fuzz::RequireTerminated(text, length + 1, "string unterminated");
  if (wcslen(text) != length) fuzz::Fail("string length differs from its text");
  fuzz::Reached("string");
  return TRUE;
}

void StringsRun(const BYTE* data, size_t size) {
  larkon::ExtractStrings(data, size, *g_classes, CheckString, nullptr);
}

void StringsSeeds(std::vector<fuzz::Bytes>* out) {
  auto add = [out](const std::string& s) { out->push_back(fuzz::Bytes(s.begin(), s.end())); };
  add("ABCDE");
  add(std::string("A\0B\0C\0", 6));
  add(std::string("A\0B\0C", 5));
  add(std::string(300, 'x') + "ABCDEFG");
  add(std::string("\x00\x01\x42\x00\x43\x00", 6));
  add(std::string("Hello World\0xxfoo\0", 18));
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += std::string(1, char('a' + i % 26)) + '\0';
  add(wide + "Q");
}

const fuzz::Target kStrings = {"strings", 4096, StringsSetUp, StringsTearDown, StringsSeeds, nullptr, StringsRun};
const fuzz::Registration kStringsRegistered(&kStrings);

// ---- token -------------------------------------------------------------------------

// Turns an offset stored in a pointer field into an address in the buffer.
void Relocate(BYTE* buf, size_t size, size_t at) {
  if (at + sizeof(void*) > size) return;
  uintptr_t v;
  memcpy(&v, buf + at, sizeof v);
  v += reinterpret_cast<uintptr_t>(buf);
  memcpy(buf + at, &v, sizeof v);
}

void CheckSid(const BYTE* buf, size_t size, PSID sid) {
  const auto at = reinterpret_cast<const BYTE*>(sid);
  if (at < buf || at + 8 > buf + size) fuzz::Fail("SID outside the buffer");
  const size_t bytes = GetLengthSid(sid);
  if (at + bytes > buf + size) fuzz::Fail("SID reaches past the buffer");
  fuzz::Touch(sid, bytes);
  fuzz::Reached("sid");
}

void TokenRun(const BYTE* data, size_t size) {
  if (size < 1) return;
  const BYTE mode = data[0] % 3;
  const size_t n = size - 1;
  BYTE* buf = fuzz::GuardCopy(data + 1, n);
  if (!buf && n) return;
  if (mode == 0) {
    Relocate(buf, n, offsetof(TOKEN_USER, User.Sid));
    if (PSID sid = larkon::ReadTokenUser(buf, n)) CheckSid(buf, n, sid);
  } else if (mode == 1) {
    const size_t header = offsetof(TOKEN_GROUPS, Groups);
    for (size_t at = header; at + sizeof(SID_AND_ATTRIBUTES) <= n; at += sizeof(SID_AND_ATTRIBUTES))
      Relocate(buf, n, at + offsetof(SID_AND_ATTRIBUTES, Sid));
    for (const SID_AND_ATTRIBUTES& g : larkon::ReadTokenGroups(buf, n)) CheckSid(buf, n, g.Sid);
  } else {
    const auto privileges = larkon::ReadTokenPrivileges(buf, n);
    const size_t header = offsetof(TOKEN_PRIVILEGES, Privileges);
    if (!privileges.empty() && header + privileges.size() * sizeof(LUID_AND_ATTRIBUTES) > n)
      fuzz::Fail("more privileges than the buffer holds");
  }
  fuzz::GuardFree(buf);
}

fuzz::Bytes SidBytes(WELL_KNOWN_SID_TYPE type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  CreateWellKnownSid(type, nullptr, sid, &size);
  return fuzz::Bytes(sid, sid + size);
}

void TokenSeeds(std::vector<fuzz::Bytes>* out) {
  const fuzz::Bytes world = SidBytes(WinWorldSid), admins = SidBytes(WinBuiltinAdministratorsSid);
  {
    fuzz::Bytes b = {0};
    TOKEN_USER u = {};
    u.User.Sid = reinterpret_cast<PSID>(uintptr_t(sizeof u));
    fuzz::Append(&b, u);
    b.insert(b.end(), world.begin(), world.end());
    out->push_back(b);
  }
  {
    fuzz::Bytes b = {1};
    const DWORD count = 2;
    fuzz::Bytes rec(offsetof(TOKEN_GROUPS, Groups), 0);
    memcpy(rec.data(), &count, sizeof count);
    const size_t sids = rec.size() + 2 * sizeof(SID_AND_ATTRIBUTES);
    for (size_t i = 0; i < 2; ++i) {
      SID_AND_ATTRIBUTES g = {};
      g.Sid = reinterpret_cast<PSID>(uintptr_t(sids + i * world.size()));
      g.Attributes = 7;
      fuzz::Append(&rec, g);
    }
    rec.insert(rec.end(), world.begin(), world.end());
    rec.insert(rec.end(), admins.begin(), admins.end());
    b.insert(b.end(), rec.begin(), rec.end());
    out->push_back(b);
  }
  {
    fuzz::Bytes b = {2};
    const DWORD count = 3;
    fuzz::Append(&b, count);
    b.resize(1 + offsetof(TOKEN_PRIVILEGES, Privileges), 0);
    for (int i = 0; i < 3; ++i) {
      LUID_AND_ATTRIBUTES p = {};
      p.Luid.LowPart = DWORD(i + 2);
      p.Attributes = 3;
      fuzz::Append(&b, p);
    }
    out->push_back(b);
  }
}

void TokenFields(const BYTE*, size_t size, std::vector<fuzz::Field>* out) {
  if (size > 1) out->push_back({1, 4});
  for (size_t at = 1 + sizeof(void*); at + sizeof(void*) <= size; at += sizeof(void*))
    out->push_back({at, BYTE(sizeof(void*))});
}

const fuzz::Target kToken = {"token", 1024, nullptr, nullptr, TokenSeeds, TokenFields, TokenRun};
const fuzz::Registration kTokenRegistered(&kToken);

}  // namespace
