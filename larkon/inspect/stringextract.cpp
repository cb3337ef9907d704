#include "larkon/inspect/stringextract.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace larkon {

namespace {

// The bytes a string may begin with, and those it may go on with.
BYTE ByteClass(unsigned b) {
  static const BYTE kStart[] = {34, 37, 38, 39, 40, 42, 46, 47, 60, 91, 92, 95, 123, 196, 214, 220, 228, 246, 252};
  static const BYTE kMore[] = {9, 32, 33, 35, 41, 43, 44, 45, 58, 59, 61, 62, 63, 64, 93, 125, 169, 187, 223};
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return SC_START | SC_STRING;
  for (BYTE s : kStart)
    if (s == b) return SC_START | SC_STRING;
  for (BYTE s : kMore)
    if (s == b) return SC_STRING;
  return 0;
}

bool IsUtf8(UINT cp) { return cp == CP_UTF8 || cp == CP_UTF7; }

// The single byte a 16-bit character stands for in that code page, exactly:
// no best fit, no default character.
int ExactByte(UINT cp, wchar_t c) {
  char out[4];
  int n;
  if (IsUtf8(cp)) {
    // These code pages refuse the flags; their one-byte results are exact.
    n = WideCharToMultiByte(cp, 0, &c, 1, out, 4, nullptr, nullptr);
  } else {
    BOOL usedDefault = FALSE;
    n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, &c, 1, out, 4, nullptr, &usedDefault);
    if (usedDefault) return -1;
  }
  return n == 1 ? BYTE(out[0]) : -1;
}

struct COLLECTED {
  wchar_t text[kMaxStringChars + 1];
  size_t length;
  size_t changes;
};

void Add(COLLECTED& c, wchar_t ch) {
  if (c.length == 0 || c.text[c.length - 1] != ch) ++c.changes;
  c.text[c.length++] = ch;
}

}  // namespace

BOOL BuildStringClasses(UINT cp, STRINGCLASSES* c) {
  CPINFO info;
  if (!GetCPInfo(cp, &info)) return FALSE;
  memset(c->wide, 0, sizeof c->wide);
  // Character 0 never belongs to a class, whatever the code page does with it.
  for (unsigned w = 1; w < 65536; ++w) {
    const int b = ExactByte(cp, wchar_t(w));
    if (b > 0) c->wide[w] = ByteClass(unsigned(b));
  }
  for (unsigned b = 0; b < 256; ++b) {
    c->narrow[b] = ByteClass(b);
    const char ch = char(b);
    wchar_t w = 0;
    if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &ch, 1, &w, 1) != 1) w = 0xFFFD;
    c->narrowChar[b] = w;
  }
  return TRUE;
}

const STRINGCLASSES* SystemStringClasses() {
  static const STRINGCLASSES* classes = [] {
    auto c = new STRINGCLASSES;
    // The code page itself, not CP_ACP: a UTF-8 system code page takes no flags.
    if (!BuildStringClasses(GetACP(), c)) {
      delete c;
      return static_cast<STRINGCLASSES*>(nullptr);
    }
    return c;
  }();
  return classes;
}

size_t ExtractStrings(const BYTE* data, size_t size, const STRINGCLASSES& cl, STRINGSINK sink, void* context,
                      const volatile LONG* cancel) {
  if (!data) return 0;
  size_t found = 0;
  COLLECTED c;
  size_t nextCheck = 0;
  size_t p = 0;
  while (p < size) {
    if (cancel && p >= nextCheck) {
      if (*cancel) break;
      nextCheck = p + 0x10000;
    }
    // UTF-16 first, where two bytes are left.
    if (size - p >= 2 && (cl.wide[data[p] | data[p + 1] << 8] & SC_START)) {
      c.length = c.changes = 0;
      size_t q = p;
      while (c.length < kMaxStringChars && size - q >= 2) {
        const wchar_t ch = wchar_t(data[q] | data[q + 1] << 8);
        if (!(cl.wide[ch] & SC_STRING)) break;
        Add(c, ch);
        q += 2;
      }
      p = q;
      if (c.length > 2 && c.changes > 2) {
        c.text[c.length] = 0;
        ++found;
        if (!sink(context, c.text, c.length)) break;
      }
      continue;
    }
    if (cl.narrow[data[p]] & SC_START) {
      c.length = c.changes = 0;
      size_t q = p;
      while (c.length < kMaxStringChars && q < size && (cl.narrow[data[q]] & SC_STRING)) {
        Add(c, cl.narrowChar[data[q]]);
        ++q;
      }
      p = q;
      if (c.length > 4 && c.changes > 2) {
        c.text[c.length] = 0;
        ++found;
        if (!sink(context, c.text, c.length)) break;
      }
      continue;
    }
    ++p;
  }
  return found;
}

namespace {

constexpr uint32_t kListSig1 = quarl::Sig('S', 't', 'r', 'L');
constexpr uint32_t kListSig2 = quarl::Sig('i', 's', 't', '0');
volatile LONG g_liveLists;

// What one string costs: its copy as the heap hands out blocks (16-byte steps
// and a header), its place in the array (twice, for the moment a growing array
// is copied) and in the page's index of shown rows.
size_t Cost(size_t length) {
  const size_t block = ((length + 1) * sizeof(wchar_t) + 15) / 16 * 16 + 16;
  return block + 2 * sizeof(wchar_t*) + sizeof(DWORD);
}

}  // namespace

struct STRINGLISTBOX {
  _STRINGLIST list;
  size_t budget;
};

_STRINGLIST* CreateStringList(size_t budget) {
  auto box = new (std::nothrow) STRINGLISTBOX{};
  if (!box) return nullptr;
  quarl::HeaderSet(box->list.hdr, kListSig1, kListSig2, QUARL_CALLER_ADDRESS(), sizeof(_STRINGLIST));
  box->budget = budget;
  InterlockedIncrement(&g_liveLists);
  return &box->list;
}

BOOL IsStringList(const _STRINGLIST* list) { return list && quarl::HeaderIs(list->hdr, kListSig1, kListSig2); }

BOOL StringListAdd(_STRINGLIST* list, const wchar_t* text, size_t length) {
  if (!IsStringList(list) || !text) return FALSE;
  const size_t budget = reinterpret_cast<STRINGLISTBOX*>(list)->budget;
  const size_t cost = Cost(length);
  if (list->bytes + cost > budget || list->count == 0xFFFFFFFFu - kStringListStep) {
    list->cut = TRUE;
    return FALSE;
  }
  if (list->count == list->capacity) {
    const DWORD capacity = list->capacity + kStringListStep;
    auto grown = static_cast<wchar_t**>(realloc(list->strings, size_t(capacity) * sizeof(wchar_t*)));
    // The old array stays as it was when it cannot grow.
    if (!grown) return FALSE;
    list->strings = grown;
    list->capacity = capacity;
  }
  auto copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
  if (!copy) return FALSE;
  memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = 0;
  list->strings[list->count++] = copy;
  list->bytes += cost;
  return TRUE;
}

void DeleteStringList(_STRINGLIST* list) {
  if (!IsStringList(list)) return;
  for (DWORD i = 0; i < list->count; ++i) free(list->strings[i]);
  free(list->strings);
  list->strings = nullptr;
  list->count = list->capacity = 0;
  quarl::HeaderMarkDeleted(list->hdr);
  delete reinterpret_cast<STRINGLISTBOX*>(list);
  InterlockedDecrement(&g_liveLists);
}

LONG LiveStringLists() { return InterlockedCompareExchange(&g_liveLists, 0, 0); }

}  // namespace larkon
