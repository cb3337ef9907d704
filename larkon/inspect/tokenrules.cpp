#include "larkon/inspect/tokenrules.h"

#include <sddl.h>

#include <cstddef>
#include <cstring>

#include "quarl/base/strfmt.h"

namespace larkon {

namespace {

void Append(wchar_t* buf, size_t cch, const wchar_t* text) {
  const size_t used = wcsnlen(buf, cch);
  if (used + 1 >= cch || !text) return;
  quarl::CopyW(buf + used, cch - used, text);
}

// Terminates what a look-up wrote: at the count it reported, never past the
// last character of the buffer.
void Terminate(wchar_t* buf, size_t cch, DWORD reported) {
  const size_t end = reported < cch - 1 ? reported : cch - 1;
  buf[end] = 0;
}

// The capacity a look-up is offered: one less than the buffer, so that its
// terminator always has a place.
DWORD Offered(size_t cch) { return cch > 1 ? DWORD(cch - 1 > 0xFFFF ? 0xFFFF : cch - 1) : 0; }

HANDLE WINAPI SysOpenProcess(DWORD access, BOOL inherit, DWORD pid) { return OpenProcess(access, inherit, pid); }
BOOL WINAPI SysOpenToken(HANDLE process, DWORD access, HANDLE* token) {
  return OpenProcessToken(process, access, token);
}
BOOL WINAPI SysTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* buf, DWORD bytes, DWORD* needed) {
  return GetTokenInformation(token, cls, buf, bytes, needed);
}
BOOL WINAPI SysLookupAccountSid(const wchar_t* system, PSID sid, wchar_t* name, DWORD* cchName, wchar_t* domain,
                                DWORD* cchDomain, SID_NAME_USE* use) {
  return LookupAccountSidW(system, sid, name, cchName, domain, cchDomain, use);
}
BOOL WINAPI SysSidToString(PSID sid, wchar_t** text) { return ConvertSidToStringSidW(sid, text); }
BOOL WINAPI SysPrivilegeName(const wchar_t* system, LUID* luid, wchar_t* name, DWORD* cch) {
  return LookupPrivilegeNameW(system, luid, name, cch);
}
BOOL WINAPI SysPrivilegeDisplayName(const wchar_t* system, const wchar_t* name, wchar_t* display, DWORD* cch,
                                    DWORD* language) {
  return LookupPrivilegeDisplayNameW(system, name, display, cch, language);
}

const TOKENAPI kSystemApi = {SysOpenProcess,     SysOpenToken,   GetProcessTimes,  SysTokenInformation,
                             SysLookupAccountSid, SysSidToString, LocalFree,        SysPrivilegeName,
                             SysPrivilegeDisplayName, CloseHandle};

}  // namespace

void FormatGroupFlags(DWORD a, const TOKENTEXTS& t, wchar_t* buf, size_t cch) {
  if (!cch) return;
  buf[0] = 0;
  if (a & SE_GROUP_OWNER) {
    Append(buf, cch, t.owner);
  } else if (a & SE_GROUP_MANDATORY) {
    Append(buf, cch, t.mandatory);
  } else {
    if (a & SE_GROUP_ENABLED_BY_DEFAULT) Append(buf, cch, t.byDefault);
    if (a & SE_GROUP_ENABLED) Append(buf, cch, t.enabled);
  }
  if (a & SE_GROUP_USE_FOR_DENY_ONLY) Append(buf, cch, t.restricted);
}

void FormatPrivilegeFlags(DWORD a, const TOKENTEXTS& t, wchar_t* buf, size_t cch) {
  if (!cch) return;
  buf[0] = 0;
  if (a & SE_PRIVILEGE_ENABLED_BY_DEFAULT) Append(buf, cch, t.byDefault);
  if (a & SE_PRIVILEGE_ENABLED) Append(buf, cch, t.enabled);
  if (a & SE_PRIVILEGE_REMOVED) Append(buf, cch, t.removed);
  if (a & SE_PRIVILEGE_USED_FOR_ACCESS) Append(buf, cch, t.usedForAccess);
  if (a == 0) Append(buf, cch, t.disabled);
}

int PrivilegeImage(DWORD attributes) { return attributes == 0 ? 1 : 0; }

void FormatAccountName(const wchar_t* domain, const wchar_t* name, wchar_t* buf, size_t cch) {
  if (domain && domain[0])
    quarl::FormatW(buf, cch, L"%s\\%s", domain, name ? name : L"");
  else
    quarl::CopyW(buf, cch, name ? name : L"");
}

void FormatGroupName(const wchar_t* domain, const wchar_t* name, const wchar_t* sidText, DWORD attributes,
                     const TOKENTEXTS& t, wchar_t* buf, size_t cch) {
  if (name && name[0]) {
    FormatAccountName(domain, name, buf, cch);
  } else if (sidText && sidText[0]) {
    if (attributes & 0xC0000000u)
      quarl::FormatW(buf, cch, t.logonId, sidText);
    else
      quarl::CopyW(buf, cch, sidText);
  } else {
    quarl::CopyW(buf, cch, t.unknownGroup);
  }
}

void FormatUnknownPrivilege(const LUID& luid, const TOKENTEXTS& t, wchar_t* buf, size_t cch) {
  quarl::FormatW(buf, cch, t.unknownPrivilege, unsigned(DWORD(luid.HighPart)), unsigned(luid.LowPart));
}

const TOKENAPI& SystemTokenApi() { return kSystemApi; }

BOOL LookUpAccount(const TOKENAPI& api, PSID sid, wchar_t* domain, size_t cchDomain, wchar_t* name, size_t cchName) {
  if (!cchDomain || !cchName) return FALSE;
  // Whatever the call leaves unwritten reads as the end of the text.
  memset(domain, 0, cchDomain * sizeof(wchar_t));
  memset(name, 0, cchName * sizeof(wchar_t));
  DWORD nameCount = Offered(cchName), domainCount = Offered(cchDomain);
  SID_NAME_USE use;
  if (!api.lookupAccountSid(nullptr, sid, name, &nameCount, domain, &domainCount, &use)) {
    name[0] = domain[0] = 0;
    return FALSE;
  }
  Terminate(name, cchName, nameCount);
  Terminate(domain, cchDomain, domainCount);
  return TRUE;
}

BOOL LookUpPrivilegeName(const TOKENAPI& api, LUID luid, wchar_t* name, size_t cch) {
  if (!cch) return FALSE;
  memset(name, 0, cch * sizeof(wchar_t));
  DWORD count = Offered(cch);
  if (!api.privilegeName(nullptr, &luid, name, &count)) {
    name[0] = 0;
    return FALSE;
  }
  Terminate(name, cch, count);
  return name[0] != 0;
}

BOOL LookUpPrivilegeDisplayName(const TOKENAPI& api, const wchar_t* name, wchar_t* display, size_t cch) {
  if (!cch) return FALSE;
  memset(display, 0, cch * sizeof(wchar_t));
  DWORD count = Offered(cch), language = 0;
  // Decided by the result alone: a failure may leave the last error at 0.
  if (!api.privilegeDisplayName(nullptr, name, display, &count, &language)) {
    display[0] = 0;
    return FALSE;
  }
  Terminate(display, cch, count);
  return TRUE;
}

BOOL SidText(const TOKENAPI& api, PSID sid, wchar_t* buf, size_t cch) {
  if (!cch) return FALSE;
  buf[0] = 0;
  wchar_t* text = nullptr;
  if (!api.sidToString(sid, &text) || !text) return FALSE;
  quarl::CopyNW(buf, cch, text, cch - 1);
  api.localFree(text);
  return buf[0] != 0;
}

void GroupNameText(const TOKENAPI& api, PSID sid, DWORD attributes, const TOKENTEXTS& t, wchar_t* buf, size_t cch) {
  wchar_t domain[kTokenNameChars], name[kTokenNameChars], sidText[kTokenNameChars];
  const BOOL found = LookUpAccount(api, sid, domain, kTokenNameChars, name, kTokenNameChars);
  const BOOL converted = SidText(api, sid, sidText, kTokenNameChars);
  FormatGroupName(domain, found ? name : nullptr, converted ? sidText : nullptr, attributes, t, buf, cch);
}

BOOL SidInside(const void* buf, size_t bytes, const void* sid) {
  const auto base = reinterpret_cast<uintptr_t>(buf);
  const auto at = reinterpret_cast<uintptr_t>(sid);
  if (!buf || !sid || at < base || at - base > bytes) return FALSE;
  const size_t left = bytes - (at - base);
  // Revision and sub-authority count, then the identifier authority.
  if (left < 8) return FALSE;
  const BYTE* p = static_cast<const BYTE*>(sid);
  if (p[0] != SID_REVISION || p[1] > SID_MAX_SUB_AUTHORITIES) return FALSE;
  if (left < 8 + 4 * size_t(p[1])) return FALSE;
  return IsValidSid(const_cast<void*>(sid));
}

PSID ReadTokenUser(const void* buf, size_t bytes) {
  if (!buf || bytes < sizeof(TOKEN_USER)) return nullptr;
  TOKEN_USER user;
  memcpy(&user, buf, sizeof user);
  return SidInside(buf, bytes, user.User.Sid) ? user.User.Sid : nullptr;
}

namespace {

// The entries of a counted token record (a DWORD count, then the array at
// `header`), as many as the count says and the bytes hold.
template <typename ENTRY>
std::vector<ENTRY> ReadCountedEntries(const void* buf, size_t bytes, size_t header) {
  std::vector<ENTRY> out;
  if (!buf || bytes < header) return out;
  DWORD count;
  memcpy(&count, buf, sizeof count);
  const size_t fit = (bytes - header) / sizeof(ENTRY);
  const size_t n = count < fit ? count : fit;
  const BYTE* entries = static_cast<const BYTE*>(buf) + header;
  out.resize(n);
  for (size_t i = 0; i < n; ++i) memcpy(&out[i], entries + i * sizeof(ENTRY), sizeof(ENTRY));
  return out;
}

}  // namespace

std::vector<SID_AND_ATTRIBUTES> ReadTokenGroups(const void* buf, size_t bytes) {
  std::vector<SID_AND_ATTRIBUTES> out;
  for (const SID_AND_ATTRIBUTES& g :
       ReadCountedEntries<SID_AND_ATTRIBUTES>(buf, bytes, offsetof(TOKEN_GROUPS, Groups)))
    if (SidInside(buf, bytes, g.Sid)) out.push_back(g);
  return out;
}

std::vector<LUID_AND_ATTRIBUTES> ReadTokenPrivileges(const void* buf, size_t bytes) {
  return ReadCountedEntries<LUID_AND_ATTRIBUTES>(buf, bytes, offsetof(TOKEN_PRIVILEGES, Privileges));
}

}  // namespace larkon
