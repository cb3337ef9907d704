#include "kinetra/imports.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kinetra/internal/winhelpers.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"

namespace kinetra {
namespace {

constexpr uint32_t kListSig2 = quarl::Sig('I', 'M', 'P', 'L');
constexpr uint32_t kModuleSig2 = quarl::Sig('I', 'M', 'P', 'M');
constexpr uint32_t kImportSig2 = quarl::Sig('I', 'M', 'P', 'F');
constexpr DWORD kGrowth = 64;
// A name is handed to the undecorator as a terminated copy of at most this many
// bytes: longer names are no real symbols, and the copy bounds its reading.
constexpr size_t kMaxNameBytes = 1024;
constexpr DWORD kUndecorateFlags = UNDNAME_NO_FUNCTION_RETURNS | UNDNAME_NO_ALLOCATION_MODEL |
                                   UNDNAME_NO_ALLOCATION_LANGUAGE | UNDNAME_NO_THISTYPE |
                                   UNDNAME_NO_ACCESS_SPECIFIERS | UNDNAME_NO_MEMBER_TYPE;
constexpr size_t kFirstRead = 64 * 1024;
constexpr DWORD kReadChunk = 1u << 20;

// A record of the view, copied out when it lies wholly inside.
template <typename T>
bool ReadAt(const IMAGEVIEW& view, size_t offset, T* out) {
  if (offset > view.size || sizeof(T) > view.size - offset) return false;
  memcpy(out, view.data + offset, sizeof(T));
  return true;
}

// The length of the terminated 8-bit text at offset, measured no further than
// the view's end; false when there is no terminator before it.
bool NameAt(const IMAGEVIEW& view, size_t offset, const char** name, size_t* length) {
  if (offset == 0 || offset >= view.size) return false;
  const char* p = reinterpret_cast<const char*>(view.data + offset);
  const void* nul = memchr(p, 0, view.size - offset);
  if (!nul) return false;
  *name = p;
  *length = static_cast<const char*>(nul) - p;
  return true;
}

// Widens length bytes of an 8-bit text into buf, cut to cch - 1 characters (a
// byte never gives more than one character). Always terminated.
void Widen(wchar_t* buf, size_t cch, const char* text, size_t length) {
  if (length > cch - 1) length = cch - 1;
  int n = length ? MultiByteToWideChar(CP_ACP, 0, text, int(length), buf, int(cch - 1)) : 0;
  if (n < 0) n = 0;
  buf[n] = 0;
}

// The headers of an image as far as the readers need them, all inside the view.
struct PEHEADERS {
  bool wide;             // PE32+
  size_t sections;       // offset of the section table
  DWORD sectionCount;
  DWORD importRva;       // 0 when the directory is absent
  DWORD delayRva;
};

enum class HEADERS { Valid, OtherMachine, Damaged };

template <typename OPTHDR>
bool ReadDirectory(const IMAGEVIEW& view, size_t opt, WORD optSize, DWORD count, DWORD index, DWORD* rva) {
  *rva = 0;
  if (count <= index) return true;
  const size_t at = offsetof(OPTHDR, DataDirectory) + size_t(index) * sizeof(IMAGE_DATA_DIRECTORY);
  if (at + sizeof(IMAGE_DATA_DIRECTORY) > optSize) return true;  // the header ends before it
  IMAGE_DATA_DIRECTORY dir;
  if (!ReadAt(view, opt + at, &dir)) return false;
  *rva = dir.VirtualAddress;
  return true;
}

template <typename OPTHDR>
HEADERS ReadOptional(const IMAGEVIEW& view, size_t opt, WORD optSize, PEHEADERS* h) {
  const size_t countAt = offsetof(OPTHDR, NumberOfRvaAndSizes);
  if (countAt + sizeof(DWORD) > optSize) return HEADERS::Damaged;
  DWORD count;
  if (!ReadAt(view, opt + countAt, &count)) return HEADERS::Damaged;
  if (!ReadDirectory<OPTHDR>(view, opt, optSize, count, IMAGE_DIRECTORY_ENTRY_IMPORT, &h->importRva) ||
      !ReadDirectory<OPTHDR>(view, opt, optSize, count, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, &h->delayRva))
    return HEADERS::Damaged;
  return HEADERS::Valid;
}

HEADERS ReadHeaders(const IMAGEVIEW& view, PEHEADERS* h) {
  *h = {};
  IMAGE_DOS_HEADER dos;
  if (!view.data || !ReadAt(view, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return HEADERS::Damaged;
  const size_t nt = DWORD(dos.e_lfanew);
  DWORD signature;
  IMAGE_FILE_HEADER file;
  if (!ReadAt(view, nt, &signature) || signature != IMAGE_NT_SIGNATURE) return HEADERS::Damaged;
  if (!ReadAt(view, nt + sizeof signature, &file)) return HEADERS::Damaged;
  if (file.Machine != IMAGE_FILE_MACHINE_I386 && file.Machine != IMAGE_FILE_MACHINE_AMD64) return HEADERS::OtherMachine;
  h->wide = file.Machine == IMAGE_FILE_MACHINE_AMD64;
  const size_t opt = nt + sizeof signature + sizeof file;
  WORD magic;
  if (file.SizeOfOptionalHeader < sizeof magic || !ReadAt(view, opt, &magic)) return HEADERS::Damaged;
  if (magic != (h->wide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC)) return HEADERS::Damaged;
  const HEADERS r = h->wide ? ReadOptional<IMAGE_OPTIONAL_HEADER64>(view, opt, file.SizeOfOptionalHeader, h)
                            : ReadOptional<IMAGE_OPTIONAL_HEADER32>(view, opt, file.SizeOfOptionalHeader, h);
  if (r != HEADERS::Valid) return r;
  h->sections = opt + file.SizeOfOptionalHeader;
  h->sectionCount = file.NumberOfSections;
  if (h->sections > view.size || size_t(h->sectionCount) * sizeof(IMAGE_SECTION_HEADER) > view.size - h->sections)
    return HEADERS::Damaged;
  return HEADERS::Valid;
}

const IMAGE_SECTION_HEADER* SectionOf(const IMAGEVIEW& view, bool wide, DWORD rva) {
  PEHEADERS h;
  if (ReadHeaders(view, &h) != HEADERS::Valid || h.wide != wide) return nullptr;
  for (DWORD i = 0; i < h.sectionCount; ++i) {
    // Inside the view (checked with the headers); a section header has no
    // alignment the view promises, so it is read field by field through memcpy.
    const auto* s = reinterpret_cast<const IMAGE_SECTION_HEADER*>(view.data + h.sections + i * sizeof(IMAGE_SECTION_HEADER));
    IMAGE_SECTION_HEADER copy;
    memcpy(&copy, s, sizeof copy);
    if (copy.VirtualAddress == 0) continue;
    // Only the bytes the file holds for the section: an address in its virtual
    // tail, or below it, belongs to no file offset.
    if (ULONGLONG(rva) >= copy.VirtualAddress && ULONGLONG(rva) < ULONGLONG(copy.VirtualAddress) + copy.SizeOfRawData)
      return s;
  }
  return nullptr;
}

size_t OffsetOf(const IMAGEVIEW& view, bool wide, DWORD rva) {
  const IMAGE_SECTION_HEADER* s = SectionOf(view, wide, rva);
  if (!s) return 0;
  IMAGE_SECTION_HEADER copy;
  memcpy(&copy, s, sizeof copy);
  const ULONGLONG offset = ULONGLONG(rva) - copy.VirtualAddress + copy.PointerToRawData;
  return offset < view.size ? size_t(offset) : 0;
}

// The extent of the file that holds the headers and the sections' raw data, as
// far as the first bytes tell; 0 when they do not.
ULONGLONG ImageExtent(const IMAGEVIEW& head) {
  PEHEADERS h;
  if (ReadHeaders(head, &h) != HEADERS::Valid) return 0;
  ULONGLONG extent = h.sections + ULONGLONG(h.sectionCount) * sizeof(IMAGE_SECTION_HEADER);
  for (DWORD i = 0; i < h.sectionCount; ++i) {
    IMAGE_SECTION_HEADER s;
    memcpy(&s, head.data + h.sections + i * sizeof(IMAGE_SECTION_HEADER), sizeof s);
    extent = std::max<ULONGLONG>(extent, ULONGLONG(s.PointerToRawData) + s.SizeOfRawData);
  }
  return extent;
}

// "(Ordinal n)" in 8-bit text.
void OrdinalText(char (&out)[32], unsigned n) {
  char digits[12];
  int d = 0;
  do {
    digits[d++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  const char prefix[] = "(Ordinal ";
  size_t at = sizeof prefix - 1;
  memcpy(out, prefix, at);
  while (d) out[at++] = digits[--d];
  out[at++] = ')';
  out[at] = 0;
}

bool CopyOut(const wchar_t* text, wchar_t* buf, DWORD bytes) {
  const size_t cch = quarl::CchFromBytes(bytes);
  if (!buf || cch == 0) return false;
  return quarl::CopyW(buf, cch, text);
}

}  // namespace

// ---- _IMPORT ---------------------------------------------------------------------

using _IMPORT = _IMPORTLIST::_MODULE::_IMPORT;
using _MODULE = _IMPORTLIST::_MODULE;

_IMPORT::_IMPORT() { InitAt(QUARL_CALLER_ADDRESS()); }
_IMPORT::~_IMPORT() { Delete(); }
__attribute__((noinline)) BOOL _IMPORT::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _IMPORT::ReInit() {
  void* creator = QUARL_CALLER_ADDRESS();
  Delete();
  return InitAt(creator);
}

BOOL _IMPORT::InitAt(void* creator) {
  decorated_[0] = undecorated_[0] = function_[0] = 0;
  hint_ = reserved_ = 0;
  quarl::HeaderSet(hdr_, kImageSig1, kImportSig2, creator, sizeof *this);
  return TRUE;
}

BOOL _IMPORT::Delete() {
  if (IsClassReady()) quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}

BOOL _IMPORT::IsClassReady() const { return hdr_.sig1 == kImageSig1; }

BOOL _IMPORT::SetInfo(const char* name, ULONGLONG hint, ULONGLONG reserved) {
  if (!IsClassReady()) return FALSE;
  char copy[kMaxNameBytes + 1];
  const size_t length = name ? strnlen(name, kMaxNameBytes) : 0;
  if (length) memcpy(copy, name, length);
  copy[length] = 0;
  hint_ = hint;
  reserved_ = reserved;
  Widen(decorated_, kDecoratedChars, copy, length);
  // Only the compiler's decorated names (which begin with '?') change; every
  // other name comes out as it is, so the library is asked for those alone.
  char undecorated[kUndecoratedChars];
  char function[kFunctionChars];
  DWORD longLength = 0, shortLength = 0;
  if (copy[0] == '?') {
    const quarl::DBGHELP_ENTRIES& dbg = quarl::GetDbgHelp();
    if (dbg.UnDecorateSymbolName) {
      quarl::DbgHelpLock hold;
      longLength = dbg.UnDecorateSymbolName(copy, undecorated, kUndecoratedChars, kUndecorateFlags);
      shortLength = dbg.UnDecorateSymbolName(copy, function, kFunctionChars, UNDNAME_NAME_ONLY);
    }
  }
  // A failed call leaves its buffer undefined: the name as it stands then.
  if (longLength && longLength < kUndecoratedChars)
    Widen(undecorated_, kUndecoratedChars, undecorated, strnlen(undecorated, longLength));
  else
    Widen(undecorated_, kUndecoratedChars, copy, length);
  if (shortLength && shortLength < kFunctionChars)
    Widen(function_, kFunctionChars, function, strnlen(function, shortLength));
  else
    Widen(function_, kFunctionChars, copy, length);
  return TRUE;
}

BOOL _IMPORT::GetDecoratedName(wchar_t* buf, DWORD bytes) const {
  if (!IsClassReady()) return FALSE;
  return CopyOut(decorated_, buf, bytes);
}
BOOL _IMPORT::GetUndecoratedName(wchar_t* buf, DWORD bytes) const {
  if (!IsClassReady()) return FALSE;
  return CopyOut(undecorated_, buf, bytes);
}
BOOL _IMPORT::GetFunctionName(wchar_t* buf, DWORD bytes) const {
  if (!IsClassReady()) return FALSE;
  return CopyOut(function_, buf, bytes);
}

int _IMPORT::AlphaCompare(const _IMPORT* a, const _IMPORT* b) {
  const int r = CompareStringW(LOCALE_SYSTEM_DEFAULT, SORT_STRINGSORT, a->function_, -1, b->function_, -1);
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  if (r == CSTR_EQUAL) return 0;
  // The comparison failed: an order all the same, so that sorting stays sound.
  const int c = wcscmp(a->function_, b->function_);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- _MODULE ---------------------------------------------------------------------

_MODULE::_MODULE() : imports_(nullptr), sorted_(nullptr) { InitAt(QUARL_CALLER_ADDRESS()); }
_MODULE::~_MODULE() { Delete(); }
__attribute__((noinline)) BOOL _MODULE::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _MODULE::ReInit() {
  void* creator = QUARL_CALLER_ADDRESS();
  Delete();
  return InitAt(creator);
}

BOOL _MODULE::InitAt(void* creator) {
  name_[0] = 0;
  count_ = capacity_ = sortedCount_ = 0;
  imports_ = sorted_ = nullptr;
  delay_ = FALSE;
  quarl::HeaderSet(hdr_, kImageSig1, kModuleSig2, creator, sizeof *this);
  return TRUE;
}

BOOL _MODULE::Delete() {
  if (!IsClassReady()) return TRUE;
  for (DWORD i = 0; i < count_; ++i) delete imports_[i];
  delete[] imports_;
  DropSorted();
  imports_ = nullptr;
  count_ = capacity_ = 0;
  quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}

BOOL _MODULE::IsClassReady() const { return hdr_.sig1 == kImageSig1; }

void _MODULE::DropSorted() {
  delete[] sorted_;
  sorted_ = nullptr;
  sortedCount_ = 0;
}

BOOL _MODULE::ExtendBuffer() {
  const DWORD capacity = capacity_ + kGrowth;
  auto grown = new (std::nothrow) _IMPORT*[capacity]();
  if (!grown) return FALSE;
  if (count_) memcpy(grown, imports_, count_ * sizeof *grown);
  delete[] imports_;
  imports_ = grown;
  capacity_ = capacity;
  return TRUE;
}

BOOL _MODULE::SetName(const IMAGEVIEW& view, size_t name, BOOL delay) {
  delay_ = delay;
  const char* text;
  size_t length;
  if (!NameAt(view, name, &text, &length)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  Widen(name_, kNameChars, text, length);
  return TRUE;
}

BOOL _MODULE::AddImport(const IMAGEVIEW& view, ULONGLONG thunk, bool ordinal, bool wide, DWORD* budget) {
  if (*budget == 0) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  char ordinalText[32];
  const char* name;
  ULONGLONG hint = 0;
  if (ordinal) {
    // The loader takes the low 16 bits as the ordinal; the rest is no number.
    OrdinalText(ordinalText, unsigned(IMAGE_ORDINAL64(thunk)));
    name = ordinalText;
  } else {
    // A hint/name record: a 16-bit hint, then the terminated name. An address
    // beyond 32 bits (a bound table's) is no relative address.
    size_t length;
    WORD h;
    const size_t record = thunk > 0xFFFFFFFFu ? 0
                          : wide              ? _IMPORTLIST::ImageRVAToOffset64(view, DWORD(thunk))
                                              : _IMPORTLIST::ImageRVAToOffset32(view, DWORD(thunk));
    if (!record || !ReadAt(view, record, &h) || !NameAt(view, record + sizeof h, &name, &length)) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return FALSE;
    }
    hint = h;
  }
  if (count_ == capacity_ && !ExtendBuffer()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto import = new (std::nothrow) _IMPORT;
  if (!import) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  import->SetInfo(name, hint, 0);
  imports_[count_++] = import;
  --*budget;
  return TRUE;
}

template <typename THUNK>
BOOL _MODULE::LoadTable(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget) {
  if (!IsClassReady() || !SetName(view, name, delay)) return FALSE;
  if (thunks == 0) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  constexpr THUNK top = THUNK(1) << (sizeof(THUNK) * 8 - 1);
  BOOL ok = TRUE;
  for (DWORD n = 0;; ++n) {
    THUNK thunk;
    if (n == _IMPORTLIST::kMaxTableEntries) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      ok = FALSE;
      break;
    }
    if (!ReadAt(view, thunks + size_t(n) * sizeof thunk, &thunk)) {
      SetLastError(ERROR_BAD_EXE_FORMAT);  // no terminating entry before the end
      ok = FALSE;
      break;
    }
    if (thunk == 0) break;
    if (!AddImport(view, thunk & ~top, (thunk & top) != 0, sizeof(THUNK) == 8, budget)) {
      ok = FALSE;
      break;
    }
  }
  DropSorted();
  return ok;
}

BOOL _MODULE::LoadImportTable32(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget) {
  return LoadTable<DWORD>(view, thunks, name, delay, budget);
}
BOOL _MODULE::LoadImportTable64(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget) {
  return LoadTable<ULONGLONG>(view, thunks, name, delay, budget);
}

DWORD _MODULE::GetImportCount() const { return IsClassReady() ? count_ : 0; }

_IMPORT* _MODULE::GetImport(DWORD index) const {
  if (!IsClassReady() || index >= count_) return nullptr;
  return imports_[index];
}

_IMPORT* _MODULE::GetImportSorted(DWORD index) {
  if (!IsClassReady() || index >= count_) return nullptr;
  if (!sorted_ || sortedCount_ != count_) {
    DropSorted();
    sorted_ = new (std::nothrow) _IMPORT*[count_];
    if (!sorted_) return imports_[index];
    memcpy(sorted_, imports_, count_ * sizeof *sorted_);
    // Equal names keep their file order.
    std::stable_sort(sorted_, sorted_ + count_,
                     [](const _IMPORT* a, const _IMPORT* b) { return _IMPORT::AlphaCompare(a, b) < 0; });
    sortedCount_ = count_;
  }
  return sorted_[index];
}

BOOL _MODULE::GetModuleName(wchar_t* buf, DWORD bytes) const {
  if (!IsClassReady()) return FALSE;
  return CopyOut(name_, buf, bytes);
}

BOOL _MODULE::IsDelayLoaded() const { return IsClassReady() && delay_; }

// ---- _IMPORTLIST -----------------------------------------------------------------

_IMPORTLIST::_IMPORTLIST() : modules_(nullptr) { InitAt(QUARL_CALLER_ADDRESS()); }
_IMPORTLIST::~_IMPORTLIST() { Delete(); }
__attribute__((noinline)) BOOL _IMPORTLIST::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _IMPORTLIST::ReInit() {
  void* creator = QUARL_CALLER_ADDRESS();
  Delete();
  return InitAt(creator);
}

BOOL _IMPORTLIST::InitAt(void* creator) {
  modules_ = nullptr;
  count_ = capacity_ = 0;
  budget_ = kMaxImports;
  quarl::HeaderSet(hdr_, kImageSig1, kListSig2, creator, sizeof *this);
  return TRUE;
}

BOOL _IMPORTLIST::Delete() {
  if (!IsClassReady()) return TRUE;
  for (DWORD i = 0; i < count_; ++i) delete modules_[i];
  delete[] modules_;
  modules_ = nullptr;
  count_ = capacity_ = 0;
  quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}

BOOL _IMPORTLIST::IsClassReady() const { return hdr_.sig1 == kImageSig1; }

DWORD _IMPORTLIST::GetModuleCount() const { return IsClassReady() ? count_ : 0; }

_MODULE* _IMPORTLIST::GetModule(DWORD index) const {
  if (!IsClassReady() || index >= count_) return nullptr;
  return modules_[index];
}

BOOL _IMPORTLIST::ExtendBuffer() {
  const DWORD capacity = capacity_ + kGrowth;
  auto grown = new (std::nothrow) _MODULE*[capacity]();
  if (!grown) return FALSE;
  if (count_) memcpy(grown, modules_, count_ * sizeof *grown);
  delete[] modules_;
  modules_ = grown;
  capacity_ = capacity;
  return TRUE;
}

size_t _IMPORTLIST::ImageRVAToOffset32(const IMAGEVIEW& view, DWORD rva) { return OffsetOf(view, false, rva); }
size_t _IMPORTLIST::ImageRVAToOffset64(const IMAGEVIEW& view, DWORD rva) { return OffsetOf(view, true, rva); }
const IMAGE_SECTION_HEADER* _IMPORTLIST::ImageRVAToSection32(const IMAGEVIEW& view, DWORD rva) {
  return SectionOf(view, false, rva);
}
const IMAGE_SECTION_HEADER* _IMPORTLIST::ImageRVAToSection64(const IMAGEVIEW& view, DWORD rva) {
  return SectionOf(view, true, rva);
}

BOOL _IMPORTLIST::AddModule(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, bool wide) {
  if (!IsClassReady()) return FALSE;
  if (count_ == capacity_ && !ExtendBuffer()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto module = new (std::nothrow) _MODULE;
  if (!module) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  modules_[count_++] = module;
  return wide ? module->LoadImportTable64(view, thunks, name, delay, &budget_)
              : module->LoadImportTable32(view, thunks, name, delay, &budget_);
}

BOOL _IMPORTLIST::AddModule32(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay) {
  return AddModule(view, thunks, name, delay, false);
}
BOOL _IMPORTLIST::AddModule64(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay) {
  return AddModule(view, thunks, name, delay, true);
}

BOOL _IMPORTLIST::LoadImports(const IMAGEVIEW& view, size_t offset, bool wide) {
  if (offset == 0) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  for (DWORD n = 0;; ++n) {
    IMAGE_IMPORT_DESCRIPTOR d;
    if (n == kMaxTableEntries) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return FALSE;
    }
    if (!ReadAt(view, offset + size_t(n) * sizeof d, &d)) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return FALSE;
    }
    if (d.Name == 0) return TRUE;
    const DWORD thunkRva = d.OriginalFirstThunk ? d.OriginalFirstThunk : d.FirstThunk;
    const size_t thunks = wide ? ImageRVAToOffset64(view, thunkRva) : ImageRVAToOffset32(view, thunkRva);
    const size_t name = wide ? ImageRVAToOffset64(view, d.Name) : ImageRVAToOffset32(view, d.Name);
    if (!thunks || !name) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return FALSE;
    }
    if (!AddModule(view, thunks, name, FALSE, wide)) return FALSE;
  }
}

int _IMPORTLIST::LoadDelay(const IMAGEVIEW& view, size_t offset, bool wide) {
  if (offset == 0) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return 0;
  }
  for (DWORD n = 0;; ++n) {
    IMAGE_DELAYLOAD_DESCRIPTOR d;
    if (n == kMaxTableEntries) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return 0;
    }
    if (!ReadAt(view, offset + size_t(n) * sizeof d, &d)) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return 0;
    }
    // An older form holds addresses, not relative ones: not read at all.
    if (n == 0 && !(d.Attributes.AllAttributes & 1)) return -1;
    if (d.DllNameRVA == 0) return 1;
    const size_t thunks = wide ? ImageRVAToOffset64(view, d.ImportNameTableRVA) : ImageRVAToOffset32(view, d.ImportNameTableRVA);
    const size_t name = wide ? ImageRVAToOffset64(view, d.DllNameRVA) : ImageRVAToOffset32(view, d.DllNameRVA);
    if (!thunks || !name) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return 0;
    }
    if (!AddModule(view, thunks, name, TRUE, wide)) return 0;
  }
}

BOOL _IMPORTLIST::LoadImportDirectory32(const IMAGEVIEW& view, size_t offset) { return LoadImports(view, offset, false); }
BOOL _IMPORTLIST::LoadImportDirectory64(const IMAGEVIEW& view, size_t offset) { return LoadImports(view, offset, true); }
BOOL _IMPORTLIST::LoadDelayLoadDirectory32(const IMAGEVIEW& view, size_t offset) {
  return LoadDelay(view, offset, false) > 0;
}
BOOL _IMPORTLIST::LoadDelayLoadDirectory64(const IMAGEVIEW& view, size_t offset) {
  return LoadDelay(view, offset, true) > 0;
}

BOOL _IMPORTLIST::LoadImportImage(const BYTE* data, size_t size) {
  if (!IsClassReady()) return FALSE;
  ReInit();
  const IMAGEVIEW view = {data, size};
  PEHEADERS h;
  switch (ReadHeaders(view, &h)) {
    case HEADERS::OtherMachine:
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    case HEADERS::Damaged:
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return FALSE;
    case HEADERS::Valid:
      break;
  }
  if (h.importRva) {
    const size_t offset = OffsetOf(view, h.wide, h.importRva);
    if (!LoadImports(view, offset, h.wide)) return FALSE;
  }
  if (h.delayRva) {
    const size_t offset = OffsetOf(view, h.wide, h.delayRva);
    if (LoadDelay(view, offset, h.wide) == 0) return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Reads up to `want` bytes from the current position; how many came.
size_t ReadSome(HANDLE file, BYTE* into, size_t want) {
  size_t got = 0;
  while (got < want) {
    DWORD piece = DWORD(std::min<size_t>(want - got, kReadChunk)), read = 0;
    if (!ReadFile(file, into + got, piece, &read, nullptr) || read == 0) break;
    got += read;
  }
  return got;
}

}  // namespace

BOOL _IMPORTLIST::LoadImportList(const wchar_t* path) {
  if (!IsClassReady()) return FALSE;
  ReInit();
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file, &fileSize)) {
    CloseKeepingError(file);
    return FALSE;
  }
  // The headers first: they tell how far the sections reach, and only that much
  // is read. A file that shrank meanwhile gives fewer bytes, and only those
  // are parsed.
  const ULONGLONG total = ULONGLONG(fileSize.QuadPart);
  size_t firstWant = size_t(std::min<ULONGLONG>(total, kFirstRead));
  BYTE* head = new (std::nothrow) BYTE[firstWant ? firstWant : 1];
  if (!head) {
    CloseHandle(file);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const size_t headGot = ReadSome(file, head, firstWant);
  ULONGLONG extent = ImageExtent({head, headGot});
  if (extent == 0 || extent > total) extent = total;
  if (extent > kMaxReadBytes || extent > SIZE_MAX) {
    delete[] head;
    CloseHandle(file);
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  BYTE* data = head;
  size_t got = headGot;
  if (extent > headGot && headGot == firstWant) {
    data = new (std::nothrow) BYTE[size_t(extent)];
    if (!data) {
      delete[] head;
      CloseHandle(file);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    memcpy(data, head, headGot);
    delete[] head;
    got += ReadSome(file, data + headGot, size_t(extent) - headGot);
  }
  CloseHandle(file);
  const BOOL ok = LoadImportImage(data, got);
  const DWORD error = GetLastError();
  delete[] data;
  SetLastError(error);
  return ok;
}

}  // namespace kinetra
