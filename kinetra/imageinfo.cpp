#include "kinetra/imageinfo.h"


#include <winver.h>

#include <cstddef>
#include <cstring>

#include "kinetra/internal/foreignbytes.h"
#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"

namespace kinetra {
namespace {

constexpr uint32_t kSig2 = quarl::Sig('I', 'N', 'F', 'O');
// A version resource is at most 64 KB (its length is a 16-bit field); the system
// asks for about twice that to make room for its converted copy. Anything far
// beyond comes from a damaged or crafted file and is not allocated.
constexpr DWORD kMaxVersionBlock = 1u << 20;

DWORD WINAPI SystemGetSize(LPCWSTR path, LPDWORD handle) { return GetFileVersionInfoSizeW(path, handle); }
BOOL WINAPI SystemGetInfo(LPCWSTR path, DWORD handle, DWORD size, LPVOID data) {
  return GetFileVersionInfoW(path, handle, size, data);
}
BOOL WINAPI SystemVersionQuery(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) {
  return VerQueryValueW(block, subBlock, value, length);
}

// A value the version interface found, accepted only when it lies wholly inside
// the block that was read; its length is cut to what the block still holds.
struct BLOCKVIEW {
  const BYTE* begin;
  const BYTE* end;

  // A record value: the block must hold at least minBytes of it.
  const void* Query(const wchar_t* name, size_t minBytes) const {
    auto query = GetTestSeams()->versionQuery ? GetTestSeams()->versionQuery : SystemVersionQuery;
    void* value = nullptr;
    UINT length = 0;
    if (!query(begin, name, &value, &length) || !value) return nullptr;
    const BYTE* p = static_cast<const BYTE*>(value);
    if (p < begin || p >= end) return nullptr;
    if (size_t(end - p) < minBytes) return nullptr;
    return p;
  }

  // A text value: its length comes in characters.
  bool Text(const wchar_t* name, wchar_t* field, size_t cch) const {
    auto query = GetTestSeams()->versionQuery ? GetTestSeams()->versionQuery : SystemVersionQuery;
    void* value = nullptr;
    UINT length = 0;
    if (!query(begin, name, &value, &length) || !value) return false;
    const BYTE* p = static_cast<const BYTE*>(value);
    if (p < begin || p >= end) return false;
    size_t roomChars = size_t(end - p) / sizeof(wchar_t);
    size_t chars = length < roomChars ? length : roomChars;
    quarl::CopyNW(field, cch, reinterpret_cast<const wchar_t*>(p), chars);
    return true;
  }
};

// The system's version parser trusts the lengths in the block: it walks the
// children of a node up to the node's own length and compares their keys, and
// for the 16-bit form (a character as the block's fifth byte) it converts a
// text, read up to its terminator, into the space after the block that it
// reckons from the root's length. A crafted resource therefore makes it read or
// write past the buffer. So the block is handed to it only when every node it
// may visit (the root, its children and theirs, and the texts in those) lies
// inside its parent with its key terminated inside itself, a 16-bit text ends
// inside its node, and the 16-bit form's conversion space lies in the buffer.
bool SoundVersionNode(const BYTE* block, size_t at, size_t limit, int depth, bool narrow) {
  const size_t header = narrow ? 4 : 6;  // lengths, and the 32-bit form's type
  const size_t unit = narrow ? 1 : 2;    // a character of the key
  if (limit < at || limit - at < header + unit) return false;
  WORD length;
  memcpy(&length, block + at, sizeof length);
  if (length < header + unit || length > limit - at) return false;
  const size_t end = at + length;
  size_t key = at + header;
  while (key + unit <= end && (block[key] || (unit == 2 && block[key + 1]))) key += unit;
  if (key + unit > end) return false;
  WORD valueLength, type = 0;
  memcpy(&valueLength, block + at + 2, sizeof valueLength);
  if (!narrow) memcpy(&type, block + at + 4, sizeof type);
  const size_t value = at + ((key + unit - at + 3) & ~size_t(3));
  if (depth == 3) {
    if (!narrow) return true;
    size_t p = value;
    while (p < end && block[p]) ++p;
    return p < end;
  }
  size_t child = value + ((size_t(valueLength) * (type ? 2 : 1) + 3) & ~size_t(3));
  while (child < end) {
    if (!SoundVersionNode(block, child, end, depth + 1, narrow)) return false;
    WORD childLength;
    memcpy(&childLength, block + child, sizeof childLength);
    child += (size_t(childLength) + 3) & ~size_t(3);
  }
  return true;
}

bool SoundVersionBlock(const BYTE* block, size_t size) {
  if (size < 8 || block[4] >= 0x80) return false;  // neither form starts so
  const bool narrow = block[4] >= 0x20;
  if (narrow) {
    // The conversion space ends (root length - fixed record) * 4 bytes from the
    // block's start; below 3 * length = 4 * record it is reckoned negative.
    WORD length;
    memcpy(&length, block, sizeof length);
    const size_t fixed = sizeof(VS_FIXEDFILEINFO);
    if (3 * size_t(length) < 4 * fixed || (size_t(length) - fixed) * 4 > size) return false;
  }
  return SoundVersionNode(block, 0, size, 0, narrow);
}

const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
  return name;
}

}  // namespace

_IMAGEINFO::_IMAGEINFO() {
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  InitializeCriticalSection(&lock_);
  InitAt(QUARL_CALLER_ADDRESS());
}

_IMAGEINFO::~_IMAGEINFO() {
  Delete();
  DeleteCriticalSection(&lock_);
}

__attribute__((noinline)) BOOL _IMAGEINFO::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }

__attribute__((noinline)) BOOL _IMAGEINFO::ReInit() {
  void* creator = QUARL_CALLER_ADDRESS();
  EnterCriticalSection(&lock_);
  quarl::HeaderMarkDeleted(hdr_);
  BOOL ok = InitLocked(creator);
  LeaveCriticalSection(&lock_);
  return ok;
}

BOOL _IMAGEINFO::InitAt(void* creator) {
  EnterCriticalSection(&lock_);
  BOOL ok = InitLocked(creator);
  LeaveCriticalSection(&lock_);
  return ok;
}

BOOL _IMAGEINFO::InitLocked(void* creator) {
  if (IsClassReady()) return TRUE;
  ClearFields();
  quarl::HeaderSet(hdr_, kImageSig1, kSig2, creator, sizeof *this);
  return TRUE;
}

BOOL _IMAGEINFO::Delete() {
  EnterCriticalSection(&lock_);
  if (IsClassReady()) quarl::HeaderMarkDeleted(hdr_);
  LeaveCriticalSection(&lock_);
  return TRUE;
}

BOOL _IMAGEINFO::IsClassReady() const { return hdr_.sig1 == kImageSig1; }

void _IMAGEINFO::ClearFields() {
  loaded_ = 0;
  // The lock stays: a reload must not re-create the lock a buffer getter may be
  // holding or waiting for.
  BYTE* from = reinterpret_cast<BYTE*>(&fileDate_);
  BYTE* to = reinterpret_cast<BYTE*>(this) + sizeof *this;
  ZeroMemory(from, size_t(to - from));
}

BOOL _IMAGEINFO::LoadVersionInfo(const wchar_t* path) {
  EnterCriticalSection(&lock_);
  if (!IsClassReady()) {
    LeaveCriticalSection(&lock_);
    return FALSE;
  }
  ClearFields();
  if (path) quarl::CopyW(path_, kPathChars, path);

  auto getSize = GetTestSeams()->versionSize ? GetTestSeams()->versionSize : SystemGetSize;
  auto getInfo = GetTestSeams()->versionInfo ? GetTestSeams()->versionInfo : SystemGetInfo;
  DWORD handle = 0;
  DWORD size = path ? getSize(path, &handle) : 0;
  BYTE* block = nullptr;
  if (size > kMaxVersionBlock) {
    SetLastError(ERROR_INVALID_DATA);
    size = 0;
  }
  if (size) {
    // One spare terminator after the block, so a last text that the file left
    // unterminated still ends inside memory that was read.
    block = static_cast<BYTE*>(AllocForeignBytes(size + sizeof(wchar_t), true));
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (block && !getInfo(path, handle, size, block)) {
    FreeForeignBytes(block);
    block = nullptr;
  }
  if (block && !GetTestSeams()->versionQuery && !SoundVersionBlock(block, size)) {
    FreeForeignBytes(block);
    block = nullptr;
    SetLastError(ERROR_INVALID_DATA);
  }
  if (!block) {
    LeaveCriticalSection(&lock_);
    return FALSE;
  }

  BLOCKVIEW view{block, block + size};
  if (auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(view.Query(L"\\", sizeof(VS_FIXEDFILEINFO)))) {
    fileTime_.dwHighDateTime = fixed->dwFileDateMS;
    fileTime_.dwLowDateTime = fixed->dwFileDateLS;
    if (!FileTimeToSystemTime(&fileTime_, &fileDate_)) ZeroMemory(&fileDate_, sizeof fileDate_);
    versionHigh_ = fixed->dwFileVersionMS;
    versionLow_ = fixed->dwFileVersionLS;
  }

  if (auto* pair = static_cast<const WORD*>(view.Query(L"\\VarFileInfo\\Translation", 2 * sizeof(WORD)))) {
    struct NAMED {
      const wchar_t* name;
      wchar_t* field;
    } names[] = {
        {L"FileDescription", fileDescription_}, {L"LegalCopyright", copyright_},
        {L"CompanyName", companyName_},         {L"OriginalFilename", orgFilename_},
        {L"ProductName", productName_},         {L"ProductVersion", productVersion_},
        {L"FileVersion", fileVersion_},
    };
    for (const NAMED& n : names) {
      wchar_t key[96];
      quarl::FormatW(key, 96, L"\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], n.name);
      view.Text(key, n.field, kTextChars);
    }
  }

  FreeForeignBytes(block);
  loaded_ = 1;
  LeaveCriticalSection(&lock_);
  return TRUE;
}

const wchar_t* _IMAGEINFO::Text(const wchar_t* field) const { return IsClassReady() ? field : L""; }

const wchar_t* _IMAGEINFO::GetPathNameStr() const { return Text(path_); }
const wchar_t* _IMAGEINFO::GetCommentsStr() const { return Text(comments_); }
const wchar_t* _IMAGEINFO::GetCompanyNameStr() const { return Text(companyName_); }
const wchar_t* _IMAGEINFO::GetCopyrightStr() const { return Text(copyright_); }
const wchar_t* _IMAGEINFO::GetOrgFilenameStr() const { return Text(orgFilename_); }
const wchar_t* _IMAGEINFO::GetProductNameStr() const { return Text(productName_); }
const wchar_t* _IMAGEINFO::GetProductVersionStr() const { return Text(productVersion_); }
const wchar_t* _IMAGEINFO::GetDescription() const { return Text(fileDescription_); }

const wchar_t* _IMAGEINFO::GetDisplayNameStr() const {
  if (!IsClassReady()) return L"";
  return fileDescription_[0] ? fileDescription_ : FileNamePart(path_);
}

const wchar_t* _IMAGEINFO::CopyOut(const wchar_t* field, wchar_t* buf, DWORD bytes) {
  size_t cch = quarl::CchFromBytes(bytes);
  if (!buf || cch == 0) return L"";
  EnterCriticalSection(&lock_);
  // Asked after the lock: a Delete the caller waited for has happened by now.
  BOOL ready = IsClassReady();
  quarl::CopyW(buf, cch, ready ? field : L"");
  LeaveCriticalSection(&lock_);
  return ready ? buf : L"";
}

const wchar_t* _IMAGEINFO::GetComments(wchar_t* buf, DWORD bytes) { return CopyOut(comments_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetCompanyName(wchar_t* buf, DWORD bytes) { return CopyOut(companyName_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetCopyright(wchar_t* buf, DWORD bytes) { return CopyOut(copyright_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetFileDescription(wchar_t* buf, DWORD bytes) {
  return CopyOut(fileDescription_, buf, bytes);
}
const wchar_t* _IMAGEINFO::GetFileVersion(wchar_t* buf, DWORD bytes) { return CopyOut(fileVersion_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetOrgFilename(wchar_t* buf, DWORD bytes) { return CopyOut(orgFilename_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetPathName(wchar_t* buf, DWORD bytes) { return CopyOut(path_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetProductName(wchar_t* buf, DWORD bytes) { return CopyOut(productName_, buf, bytes); }
const wchar_t* _IMAGEINFO::GetProductVersion(wchar_t* buf, DWORD bytes) {
  return CopyOut(productVersion_, buf, bytes);
}

const wchar_t* _IMAGEINFO::GetDisplayName(wchar_t* buf, DWORD bytes) {
  size_t cch = quarl::CchFromBytes(bytes);
  if (!buf || cch == 0) return L"";
  EnterCriticalSection(&lock_);
  BOOL ready = IsClassReady();
  quarl::CopyW(buf, cch, !ready ? L"" : fileDescription_[0] ? fileDescription_ : FileNamePart(path_));
  LeaveCriticalSection(&lock_);
  return ready ? buf : L"";
}

FILETIME _IMAGEINFO::GetFileTimeStamp() const { return IsClassReady() ? fileTime_ : FILETIME{}; }
SYSTEMTIME _IMAGEINFO::GetTimeStamp() const { return IsClassReady() ? fileDate_ : SYSTEMTIME{}; }
DWORD _IMAGEINFO::GetVersionLow() const { return IsClassReady() ? versionLow_ : 0; }
DWORD _IMAGEINFO::GetVersionHigh() const { return IsClassReady() ? versionHigh_ : 0; }
BOOL _IMAGEINFO::IsLoaded() const { return IsClassReady() && loaded_; }

}  // namespace kinetra
