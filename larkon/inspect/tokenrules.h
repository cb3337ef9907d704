// The rules of the Token page that need no window: the texts of groups and
// privileges, the account and privilege look-ups made safe, and the reading of
// the token's buffers within their bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace larkon {

// The page's texts in the window's language (each copied out of the string
// table at once: the table's texts live in a ring shared by threads).
struct TOKENTEXTS {
  const wchar_t* owner;          // "Owner "
  const wchar_t* mandatory;      // "Mandatory "
  const wchar_t* byDefault;      // "Default "
  const wchar_t* enabled;        // "Enabled "
  const wchar_t* restricted;     // "Restricted "
  const wchar_t* removed;        // "Removed "
  const wchar_t* usedForAccess;  // "Used for Access "
  const wchar_t* disabled;       // "Disabled "
  const wchar_t* logonId;        // "Logon ID (%s)"
  const wchar_t* unknownGroup;   // "Unknown Group"
  const wchar_t* unknownPrivilege;  // "Unknown Privilege (%u %u)"
};

// Name and flag texts hold up to 511 characters, privilege flags 255.
constexpr size_t kTokenNameChars = 512;
constexpr size_t kPrivilegeFlagChars = 256;

// An owner group shows only "Owner ", a mandatory one only "Mandatory ";
// otherwise "Default " and "Enabled " as set; deny-only adds "Restricted ".
void FormatGroupFlags(DWORD attributes, const TOKENTEXTS& t, wchar_t* buf, size_t cch);
// "Default ", "Enabled ", "Removed ", "Used for Access " as set, in that
// order; no attribute at all is "Disabled ".
void FormatPrivilegeFlags(DWORD attributes, const TOKENTEXTS& t, wchar_t* buf, size_t cch);
// Image 1 (the switched-off picture) for a privilege without attributes.
int PrivilegeImage(DWORD attributes);
// A group's name from what the look-ups gave: name (null or empty when the
// account look-up failed), its domain, and the SID's text (null when it did not
// convert). A failed look-up of a logon SID (one of the two highest attribute
// bits set) reads "Logon ID (<SID>)".
void FormatGroupName(const wchar_t* domain, const wchar_t* name, const wchar_t* sidText, DWORD attributes,
                     const TOKENTEXTS& t, wchar_t* buf, size_t cch);
// "<domain>\<name>", or the name alone when the domain is empty.
void FormatAccountName(const wchar_t* domain, const wchar_t* name, wchar_t* buf, size_t cch);
void FormatUnknownPrivilege(const LUID& luid, const TOKENTEXTS& t, wchar_t* buf, size_t cch);

// The system calls the page makes, replaceable by tests.
struct TOKENAPI {
  HANDLE(WINAPI* openProcess)(DWORD access, BOOL inherit, DWORD pid);
  BOOL(WINAPI* openToken)(HANDLE process, DWORD access, HANDLE* token);
  BOOL(WINAPI* processTimes)(HANDLE process, FILETIME* created, FILETIME* exited, FILETIME* kernel, FILETIME* user);
  BOOL(WINAPI* tokenInformation)(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* buf, DWORD bytes, DWORD* needed);
  BOOL(WINAPI* lookupAccountSid)(const wchar_t* system, PSID sid, wchar_t* name, DWORD* cchName, wchar_t* domain,
                                 DWORD* cchDomain, SID_NAME_USE* use);
  BOOL(WINAPI* sidToString)(PSID sid, wchar_t** text);
  HLOCAL(WINAPI* localFree)(HLOCAL mem);
  BOOL(WINAPI* privilegeName)(const wchar_t* system, LUID* luid, wchar_t* name, DWORD* cch);
  BOOL(WINAPI* privilegeDisplayName)(const wchar_t* system, const wchar_t* name, wchar_t* display, DWORD* cch,
                                     DWORD* language);
  BOOL(WINAPI* closeHandle)(HANDLE h);
};
const TOKENAPI& SystemTokenApi();

// The look-ups, each with its output cut and terminated within its buffer
// (the system may fill a buffer to its last character without a terminator,
// or report success without writing). FALSE when the look-up failed; the
// buffers are then empty.
BOOL LookUpAccount(const TOKENAPI& api, PSID sid, wchar_t* domain, size_t cchDomain, wchar_t* name, size_t cchName);
BOOL LookUpPrivilegeName(const TOKENAPI& api, LUID luid, wchar_t* name, size_t cch);
BOOL LookUpPrivilegeDisplayName(const TOKENAPI& api, const wchar_t* name, wchar_t* display, size_t cch);
// The SID's text (at most cch - 1 characters), the system's copy freed.
BOOL SidText(const TOKENAPI& api, PSID sid, wchar_t* buf, size_t cch);

// A group's name as the page shows it: looked up, else its SID's text (as a
// logon ID where the attributes say so), else "Unknown Group".
void GroupNameText(const TOKENAPI& api, PSID sid, DWORD attributes, const TOKENTEXTS& t, wchar_t* buf, size_t cch);

// Whether the SID at `sid` lies with all its bytes inside [buf, buf + bytes)
// and is well formed (revision 1, at most 15 sub-authorities).
BOOL SidInside(const void* buf, size_t bytes, const void* sid);
// The token's buffers as the system filled them (`bytes` is what the call
// actually returned). The user's SID, or null when the record does not hold
// one; the groups and privileges whose records lie in the buffer (a count
// beyond the bytes gives only the entries that are there), groups only with a
// SID inside the buffer.
PSID ReadTokenUser(const void* buf, size_t bytes);
std::vector<SID_AND_ATTRIBUTES> ReadTokenGroups(const void* buf, size_t bytes);
std::vector<LUID_AND_ATTRIBUTES> ReadTokenPrivileges(const void* buf, size_t bytes);

}  // namespace larkon
