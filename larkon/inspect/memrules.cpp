#include "larkon/inspect/memrules.h"

#include <memory>
#include <new>

#include "quarl/base/once.h"
#include "quarl/base/strfmt.h"

namespace larkon {

namespace {

struct NAMED {
  DWORD value;
  const wchar_t* name;
};

void NameOrHex(const NAMED* table, size_t n, DWORD value, wchar_t* buf, size_t cch) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].value == value) {
      quarl::CopyW(buf, cch, table[i].name);
      return;
    }
  quarl::FormatW(buf, cch, L"0x%.8X", value);
}

int HexDigits(DWORD64 v) {
  int digits = 1;
  while (v >>= 4) ++digits;
  return digits;
}

const wchar_t kHex[] = L"0123456789ABCDEF";

wchar_t* PutHex(wchar_t* at, DWORD64 v, int digits) {
  for (int i = digits - 1; i >= 0; --i) at[digits - 1 - i] = kHex[(v >> (4 * i)) & 0xF];
  return at + digits;
}

// The widest address a dump shows: its last line's, or every digit when the
// lines would pass the top of the address space.
int DumpDigits(size_t bytes, DWORD64 address) {
  const DWORD64 lines = (DWORD64(bytes) + kDumpBytesPerLine - 1) / kDumpBytesPerLine;
  const DWORD64 offset = lines ? (lines - 1) * kDumpBytesPerLine : 0;
  if (address + offset < address) return 16;
  const int digits = HexDigits(address + offset);
  return digits < 8 ? 8 : digits;
}

// The characters of one dump line but its address: the blanks between, 16 pairs,
// 16 characters and the line end.
constexpr size_t kLineTail = 1 + 16 + 1 + 16 + 1 + 16 + 2;

// Lower case of every 16-bit value, for the wildcard match.
volatile LONG g_foldOnce;
wchar_t* g_fold;

const wchar_t* FoldTable() {
  quarl::RunOnce(&g_foldOnce, [] {
    auto table = new (std::nothrow) wchar_t[65536];
    if (!table) return;
    for (DWORD i = 0; i < 65536; ++i) table[i] = wchar_t(i);
    // Surrogate halves stand for themselves; the rest as the system lowers them.
    CharLowerBuffW(table, 0xD800);
    CharLowerBuffW(table + 0xE000, 0x10000 - 0xE000);
    g_fold = table;
  });
  return g_fold;
}

inline wchar_t Fold(const wchar_t* table, wchar_t c) { return table ? table[c] : c; }

BOOL Report(const wchar_t* pattern, SCANSINK sink, void* context, DWORD64 address, wchar_t* text, size_t n,
            BOOL* keepOn) {
  if (n < kMinScanChars) return FALSE;
  text[n] = 0;
  if (pattern && *pattern && !WildcardMatch(pattern, text)) return FALSE;
  if (sink && !sink(context, address, text, n)) *keepOn = FALSE;
  return TRUE;
}

}  // namespace

// ---- texts -----------------------------------------------------------------------------

void RegionStateText(DWORD state, wchar_t* buf, size_t cch) {
  static const NAMED kStates[] = {{MEM_COMMIT, L"MEM_COMMIT"}, {MEM_FREE, L"MEM_FREE"}, {MEM_RESERVE, L"MEM_RESERVE"}};
  NameOrHex(kStates, 3, state, buf, cch);
}

void RegionTypeText(DWORD type, wchar_t* buf, size_t cch) {
  static const NAMED kTypes[] = {{MEM_IMAGE, L"MEM_IMAGE"}, {MEM_MAPPED, L"MEM_MAPPED"}, {MEM_PRIVATE, L"MEM_PRIVATE"}};
  NameOrHex(kTypes, 3, type, buf, cch);
}

void ProtectionText(DWORD protect, const wchar_t* undefined, wchar_t* buf, size_t cch) {
  if (protect == 0) {
    quarl::CopyW(buf, cch, undefined ? undefined : L"");
    return;
  }
  static const NAMED kProtections[] = {{PAGE_NOACCESS, L"PAGE_NOACCESS"},
                                       {PAGE_READONLY, L"PAGE_READONLY"},
                                       {PAGE_READWRITE, L"PAGE_READWRITE"},
                                       {PAGE_WRITECOPY, L"PAGE_WRITECOPY"},
                                       {PAGE_EXECUTE, L"PAGE_EXECUTE"},
                                       {PAGE_EXECUTE_READ, L"PAGE_EXECUTE_READ"},
                                       {PAGE_EXECUTE_READWRITE, L"PAGE_EXECUTE_READWRITE"},
                                       {PAGE_EXECUTE_WRITECOPY, L"PAGE_EXECUTE_WRITECOPY"}};
  NameOrHex(kProtections, 8, protect, buf, cch);
}

void AddressText(DWORD64 address, wchar_t* buf, size_t cch) { quarl::FormatW(buf, cch, L"0x%.8I64X", address); }

BOOL ParseAddress(const wchar_t* text, DWORD64* address) {
  if (!text || !address) return FALSE;
  while (*text == L' ' || *text == L'\t') ++text;
  if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    const wchar_t d = text[2];
    // "0x" without a digit after it is the number 0 followed by text.
    if ((d >= L'0' && d <= L'9') || (d >= L'a' && d <= L'f') || (d >= L'A' && d <= L'F')) text += 2;
  }
  DWORD64 value = 0;
  int digits = 0;
  for (;; ++text) {
    const wchar_t c = *text;
    int v;
    if (c >= L'0' && c <= L'9')
      v = c - L'0';
    else if (c >= L'a' && c <= L'f')
      v = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      v = c - L'A' + 10;
    else
      break;
    if (value >> 60) return FALSE;  // a 17th significant digit
    value = (value << 4) | DWORD64(v);
    ++digits;
  }
  if (!digits) return FALSE;
  *address = value;
  return TRUE;
}

// ---- the dump --------------------------------------------------------------------------

size_t DumpCapacity(size_t bytes, DWORD64 address, DUMPSTYLE style) {
  const size_t lines = bytes / kDumpBytesPerLine + (bytes % kDumpBytesPerLine ? 1 : 0);
  const size_t line = (style == DUMPSTYLE::Page ? 1 : 0) + size_t(DumpDigits(bytes, address)) + kLineTail;
  if (lines > (SIZE_MAX - 1) / line) return SIZE_MAX;
  return lines * line + 1;
}

size_t FormatDump(const BYTE* data, size_t bytes, DWORD64 address, DUMPSTYLE style, wchar_t* out, size_t cch) {
  if (!out || cch == 0) return 0;
  out[0] = 0;
  if (!data || bytes == 0 || cch < DumpCapacity(bytes, address, style)) return 0;
  const int digits = DumpDigits(bytes, address);
  wchar_t* at = out;
  for (size_t start = 0; start < bytes; start += kDumpBytesPerLine) {
    const size_t n = bytes - start < kDumpBytesPerLine ? bytes - start : kDumpBytesPerLine;
    if (style == DUMPSTYLE::Page) *at++ = L':';
    at = PutHex(at, address + start, digits);
    *at++ = L' ';
    for (size_t i = 0; i < kDumpBytesPerLine; ++i) {
      if (i == 8) *at++ = L' ';
      if (i < n) {
        at = PutHex(at, data[start + i], 2);
      } else {
        *at++ = L' ';
        *at++ = L' ';
      }
    }
    *at++ = L' ';
    for (size_t i = 0; i < kDumpBytesPerLine; ++i) {
      if (i >= n) {
        *at++ = L' ';
        continue;
      }
      const BYTE b = data[start + i];
      *at++ = (static_cast<signed char>(b) > 0x21 || b == 0x20) ? wchar_t(b) : L'.';
    }
    *at++ = L'\r';
    *at++ = L'\n';
  }
  *at = 0;
  return size_t(at - out);
}

// ---- strings in memory -------------------------------------------------------------------

BOOL BuildMemScanClasses(UINT codePage, MEMSCANCLASSES* c) {
  if (!c) return FALSE;
  CPINFO info;
  if (!GetCPInfo(codePage, &info)) return FALSE;
  ZeroMemory(c, sizeof *c);
  auto mark = [c](int from, int to, BYTE bits) {
    for (int b = from; b <= to; ++b) c->narrow[b] |= bits;
  };
  const BYTE both = MS_START | MS_CONTINUE;
  mark(0x41, 0x5A, both);
  mark(0x61, 0x7A, both);
  mark(0x30, 0x39, both);
  for (int b : {0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF}) mark(b, b, both);
  mark(0x22, 0x22, both);
  mark(0x25, 0x2F, both);
  mark(0x3A, 0x3A, both);
  mark(0x3C, 0x3E, both);
  mark(0x5B, 0x5D, both);
  mark(0x5F, 0x5F, both);
  mark(0x7B, 0x7B, both);
  mark(0x7D, 0x7D, both);
  for (int b : {0x09, 0x10, 0x20, 0x21, 0x23, 0x3B, 0x40, 0x7E, 0xA9, 0xBB}) mark(b, b, MS_CONTINUE);
  // A 16-bit value counts as the one byte the code page has for it exactly.
  for (DWORD v = 1; v < 65536; ++v) {
    if (v >= 0xD800 && v < 0xE000) continue;
    const wchar_t w = wchar_t(v);
    char out[4];
    BOOL usedDefault = FALSE;
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    const int n = WideCharToMultiByte(codePage, utf ? 0 : WC_NO_BEST_FIT_CHARS, &w, 1, out, sizeof out, nullptr,
                                      utf ? nullptr : &usedDefault);
    if (n == 1 && !usedDefault) c->wide[v] = c->narrow[BYTE(out[0])];
  }
  return TRUE;
}

namespace {
volatile LONG g_classesOnce;
MEMSCANCLASSES* g_classes;
}  // namespace

const MEMSCANCLASSES* SystemMemScanClasses() {
  quarl::RunOnce(&g_classesOnce, [] {
    auto c = new (std::nothrow) MEMSCANCLASSES;
    if (c && !BuildMemScanClasses(CP_ACP, c)) {
      delete c;
      c = nullptr;
    }
    g_classes = c;
  });
  return g_classes;
}

void SearchPattern(const wchar_t* text, wchar_t* pattern, size_t cch) {
  if (!pattern || cch == 0) return;
  pattern[0] = 0;
  if (!text || !*text) return;
  wchar_t cut[kMaxSearchText + 1];
  quarl::CopyNW(cut, kMaxSearchText + 1, text, kMaxSearchText);
  quarl::FormatW(pattern, cch, L"*%s*", cut);
}

BOOL WildcardMatch(const wchar_t* pattern, const wchar_t* text) {
  if (!pattern || !text) return FALSE;
  const wchar_t* fold = FoldTable();
  const wchar_t* p = pattern;
  const wchar_t* t = text;
  const wchar_t* star = nullptr;  // the last "*" seen, and where its run ends now
  const wchar_t* mark = nullptr;
  while (*t) {
    if (*p == L'*') {
      star = p++;
      mark = t;
    } else if (*p && (*p == L'?' || Fold(fold, *p) == Fold(fold, *t))) {
      ++p;
      ++t;
    } else if (star) {
      p = star + 1;
      t = ++mark;
    } else {
      return FALSE;
    }
  }
  while (*p == L'*') ++p;
  return *p == 0;
}

size_t ScanStrings(const BYTE* data, size_t bytes, DWORD64 address, BOOL last, const MEMSCANCLASSES& classes,
                   const wchar_t* pattern, SCANSINK sink, void* context) {
  if (!data) return bytes;
  wchar_t text[kMaxScanChars + 1];
  BOOL keepOn = TRUE;
  size_t i = 0;
  while (i < bytes && keepOn) {
    if (i + 2 <= bytes) {
      const WORD v = WORD(data[i] | (data[i + 1] << 8));
      if (classes.wide[v] & MS_START) {
        size_t n = 0, j = i;
        while (n < kMaxScanChars && j + 2 <= bytes) {
          const WORD w = WORD(data[j] | (data[j + 1] << 8));
          if (!(classes.wide[w] & MS_CONTINUE)) break;
          text[n++] = wchar_t(w);
          j += 2;
        }
        if (!last && n < kMaxScanChars && j + 2 > bytes) return i;
        Report(pattern, sink, context, address + i, text, n, &keepOn);
        i = j;
        continue;
      }
    } else if (!last) {
      return i;  // the value needs the next byte
    }
    if (classes.narrow[data[i]] & MS_START) {
      size_t n = 0, j = i;
      while (n < kMaxScanChars && j < bytes && (classes.narrow[data[j]] & MS_CONTINUE)) text[n++] = wchar_t(data[j++]);
      if (!last && n < kMaxScanChars && j >= bytes) return i;
      Report(pattern, sink, context, address + i, text, n, &keepOn);
      i = j;
      continue;
    }
    ++i;
  }
  return keepOn ? bytes : i;
}

// ---- regions -----------------------------------------------------------------------------

namespace {

BOOL QueryProcess(void* context, DWORD64 address, MEMREGION* region) {
  if (address != DWORD64(ULONG_PTR(address))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQueryEx(static_cast<HANDLE>(context), reinterpret_cast<LPCVOID>(ULONG_PTR(address)), &mbi, sizeof mbi) <
      sizeof mbi)
    return FALSE;
  region->base = DWORD64(ULONG_PTR(mbi.BaseAddress));
  region->allocationBase = DWORD64(ULONG_PTR(mbi.AllocationBase));
  region->size = DWORD64(mbi.RegionSize);
  region->state = mbi.State;
  region->type = mbi.Type;
  region->protect = mbi.Protect;
  return TRUE;
}

BOOL ReadProcess(void* context, DWORD64 address, void* buffer, size_t bytes, size_t* got) {
  *got = 0;
  if (address != DWORD64(ULONG_PTR(address))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE_T n = 0;
  const BOOL ok = ReadProcessMemory(static_cast<HANDLE>(context), reinterpret_cast<LPCVOID>(ULONG_PTR(address)),
                                    buffer, bytes, &n);
  // A partial copy keeps what it copied.
  if (!ok && (GetLastError() != ERROR_PARTIAL_COPY || n == 0)) return FALSE;
  *got = n <= bytes ? n : bytes;
  return *got != 0;
}

}  // namespace

MEMSOURCE ProcessMemSource(HANDLE process) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return MEMSOURCE{process, QueryProcess, ReadProcess, DWORD64(ULONG_PTR(si.lpMaximumApplicationAddress))};
}

size_t WalkRegions(const MEMSOURCE& source, BOOL (*each)(void* context, const MEMREGION& region), void* context) {
  if (!source.query) return 0;
  size_t count = 0;
  DWORD64 at = 0;
  while (count < kMaxRegions && at <= source.highest) {
    MEMREGION r = {};
    if (!source.query(source.context, at, &r) || r.size == 0) break;
    const DWORD64 next = r.base + r.size;
    // A region that wraps or leads back is the end of what can be trusted.
    if (next < r.base || next <= at) break;
    ++count;
    if (each && !each(context, r)) break;
    at = next;
  }
  return count;
}

BOOL IsCommittedPrivate(const MEMREGION& r) { return r.state == MEM_COMMIT && r.type == MEM_PRIVATE; }

BOOL IsSearchable(const MEMREGION& r) {
  return IsCommittedPrivate(r) && !(r.protect & (PAGE_GUARD | PAGE_NOACCESS)) && r.protect != 0;
}

DWORD64 SearchableBytes(const MEMSOURCE& source) {
  DWORD64 total = 0;
  WalkRegions(
      source,
      [](void* context, const MEMREGION& r) -> BOOL {
        if (IsSearchable(r)) *static_cast<DWORD64*>(context) += r.size;
        return TRUE;
      },
      &total);
  return total;
}

BOOL StepPage(const MEMSOURCE& source, DWORD64 current, BOOL forward, DWORD64* next) {
  if (!next || !source.query) return FALSE;
  constexpr DWORD64 kPage = 4096;
  const DWORD64 top = source.highest;
  DWORD64 target;
  if (forward)
    target = current >= top || top - current < kPage ? top : current + kPage;
  else
    target = current < kPage ? 0 : current - kPage;
  if (target > top) target = top;
  MEMREGION r = {};
  if (!source.query(source.context, target, &r)) return FALSE;
  if (r.state == MEM_COMMIT) {
    *next = target;
    return TRUE;
  }
  // A region that does not hold the address asked about moves no further
  // than the page itself: on never goes back, back never goes on.
  if (forward) {
    const DWORD64 end = r.base + r.size;
    *next = end < r.base || end > top ? top : end < target ? target : end;
  } else {
    const DWORD64 before = r.base < kPage ? 0 : r.base - kPage;
    *next = before > target ? target : before;
  }
  return TRUE;
}

// ---- the search ---------------------------------------------------------------------------

namespace {

struct SEARCHRUN {
  const MEMSOURCE* source;
  const MEMSCANCLASSES* classes;
  const wchar_t* pattern;
  const SEARCHHOOKS* hooks;
  BYTE* buffer;
  size_t found;
  BOOL stopped;
};

BOOL CountFound(void* context, DWORD64 address, const wchar_t* text, size_t length) {
  auto run = static_cast<SEARCHRUN*>(context);
  ++run->found;
  if (run->hooks->found && !run->hooks->found(run->hooks->context, address, text, length)) {
    run->stopped = TRUE;
    return FALSE;
  }
  return TRUE;
}

BOOL SearchRegion(void* context, const MEMREGION& r) {
  auto run = static_cast<SEARCHRUN*>(context);
  const SEARCHHOOKS& h = *run->hooks;
  if (h.goOn && !h.goOn(h.context, r.base)) {
    run->stopped = TRUE;
    return FALSE;
  }
  if (!IsSearchable(r)) return TRUE;
  const DWORD64 end = r.base + r.size;
  DWORD64 at = r.base;
  BOOL first = TRUE;
  while (at < end) {
    if (!first && h.goOn && !h.goOn(h.context, at)) {
      run->stopped = TRUE;
      return FALSE;
    }
    first = FALSE;
    const size_t want = end - at < kSearchChunk ? size_t(end - at) : kSearchChunk;
    size_t got = 0;
    if (!run->source->read || !run->source->read(run->source->context, at, run->buffer, want, &got) || got == 0) {
      at += want;  // an unreadable chunk is passed over
      continue;
    }
    if (got > want) got = want;
    if (h.read) h.read(h.context, at, got);
    // Bytes that follow in the region come with the next chunk; after a
    // partial read nothing readable follows in this one.
    const BOOL last = got < want || at + got >= end;
    const size_t used = ScanStrings(run->buffer, got, at, last, *run->classes, run->pattern, CountFound, run);
    if (run->stopped) return FALSE;
    if (last)
      at += want;
    else
      at += used ? used : got;
  }
  return TRUE;
}

}  // namespace

size_t SearchMemory(const MEMSOURCE& source, const MEMSCANCLASSES& classes, const wchar_t* pattern,
                    const SEARCHHOOKS& hooks, BOOL* stopped) {
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kSearchChunk]);
  SEARCHRUN run = {&source, &classes, pattern, &hooks, buffer.get(), 0, FALSE};
  if (buffer) WalkRegions(source, SearchRegion, &run);
  if (stopped) *stopped = run.stopped;
  return run.found;
}

}  // namespace larkon
