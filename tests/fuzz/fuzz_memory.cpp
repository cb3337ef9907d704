// Targets of the memory viewer's readers of another process's memory.
//
// "memdump": the dump of bytes read from a process. An input is the start
// address (8 bytes), a style byte and the bytes; the dump goes into a buffer of
// exactly its capacity before a no-access page and must fill it, terminated.
//
// "memscan": the string scanner over one chunk read. An input is a flag byte
// (more bytes follow or not), a pattern length byte, the pattern (UTF-16) and
// the chunk. Every string handed out is terminated, 5 to 127 characters long
// and lies inside the chunk; the offset returned is inside the chunk.
//
// "memaddress": the parser of a typed address. An input is the text (UTF-16,
// terminated by the harness right before a no-access page).
//
// "memregions": the walks and the search over a region map. An input is a
// count byte, that many region records (answered to the queries in turn; each
// later query gets the next record) and the bytes every read copies from.
#include <windows.h>

#include <cstring>
#include <string>

#include "larkon/inspect/memrules.h"
#include "tests/fuzz/fuzz.h"

namespace {

larkon::MEMSCANCLASSES* g_classes;

void ClassesSetUp() {
  if (g_classes) return;
  g_classes = new larkon::MEMSCANCLASSES;
  if (!larkon::BuildMemScanClasses(1252, g_classes)) fuzz::Fail("no classes for code page 1252");
}

// ---- memdump ---------------------------------------------------------------------------

void DumpRun(const BYTE* data, size_t size) {
  if (size < 9) return;
  const DWORD64 address = fuzz::Peek(data, size, 0, 8);
  const larkon::DUMPSTYLE style = data[8] & 1 ? larkon::DUMPSTYLE::Page : larkon::DUMPSTYLE::Viewer;
  const BYTE* bytes = data + 9;
  const size_t n = size - 9;
  const size_t cap = larkon::DumpCapacity(n, address, style);
  if (cap > 64u << 20) fuzz::Fail("dump capacity out of range");
  wchar_t* out = fuzz::GuardText(cap);
  const size_t written = larkon::FormatDump(bytes, n, address, style, out, cap);
  fuzz::RequireTerminated(out, cap, "dump unterminated");
  if (written != (n ? cap - 1 : 0) || wcslen(out) != written) fuzz::Fail("dump does not fill its capacity");
  if (n) fuzz::Reached("dump");
  // One character less: an empty dump, no write past the buffer.
  if (cap > 1 && n) {
    if (larkon::FormatDump(bytes, n, address, style, out + 1, cap - 1) != 0 || out[1] != 0)
      fuzz::Fail("a short buffer gave a dump");
  }
  fuzz::GuardFree(out);
}

void DumpSeeds(std::vector<fuzz::Bytes>* out) {
  for (DWORD64 address : {DWORD64(0x400000), DWORD64(0x140000000ull), DWORD64(0xFFFFFFFFFFFFFFF0ull)}) {
    for (BYTE style = 0; style < 2; ++style) {
      fuzz::Bytes b;
      fuzz::Append(&b, address);
      b.push_back(style);
      for (int i = 0; i < 37; ++i) b.push_back(BYTE(i * 37));
      out->push_back(b);
    }
  }
}

void DumpFields(const BYTE*, size_t size, std::vector<fuzz::Field>* out) {
  if (size >= 8) out->push_back({0, 8});
}

const fuzz::Target kDump = {"memdump", 4096 + 9, nullptr, nullptr, DumpSeeds, DumpFields, DumpRun};
const fuzz::Registration kDumpRegistered(&kDump);

// ---- memscan ---------------------------------------------------------------------------

struct SCANCHECK {
  DWORD64 base;
  size_t bytes;
};

BOOL CheckString(void* context, DWORD64 address, const wchar_t* text, size_t length) {
  auto c = static_cast<const SCANCHECK*>(context);
  if (length < larkon::kMinScanChars || length > larkon::kMaxScanChars) fuzz::Fail("string length out of range");
  fuzz::RequireTerminated(text, length + 1, "string unterminated");
  if (wcslen(text) != length) fuzz::Fail("string length differs from its text");
  if (address < c->base || address - c->base >= c->bytes) fuzz::Fail("string outside the chunk");
  fuzz::Reached("string");
  return TRUE;
}

void ScanRun(const BYTE* data, size_t size) {
  if (size < 2) return;
  const BOOL last = data[0] & 1;
  size_t patternChars = data[1];
  if (2 + patternChars * 2 > size) patternChars = (size - 2) / 2;
  wchar_t* pattern = fuzz::GuardText(patternChars + 1);
  if (patternChars) memcpy(pattern, data + 2, patternChars * 2);
  pattern[patternChars] = 0;
  const size_t offset = 2 + patternChars * 2;
  const BYTE* chunk = data + offset;
  const size_t n = size - offset;
  const SCANCHECK check = {0x10000, n};
  const size_t used = larkon::ScanStrings(chunk, n, check.base, last, *g_classes, pattern, CheckString,
                                          const_cast<SCANCHECK*>(&check));
  if (used > n) fuzz::Fail("scan offset past the chunk");
  if (last && used != n) fuzz::Fail("a last chunk was not scanned to its end");
  fuzz::GuardFree(pattern);
}

void ScanSeeds(std::vector<fuzz::Bytes>* out) {
  auto add = [out](BYTE flags, const std::wstring& pattern, const std::string& chunk) {
    fuzz::Bytes b = {flags, BYTE(pattern.size())};
    for (wchar_t c : pattern) {
      b.push_back(BYTE(c));
      b.push_back(BYTE(c >> 8));
    }
    b.insert(b.end(), chunk.begin(), chunk.end());
    out->push_back(b);
  };
  add(1, L"", "\x01Hello\x01World");
  add(0, L"*ell*", "\x01Hello\x01Wor");
  add(1, L"*;*", std::string("a\0;\0b\0;\0c\0", 10) + "Q");
  add(0, L"", std::string(300, 'x'));
  add(1, L"*?*", std::string("G\0r\0\xfc\0\xdf\0" "e\0", 10));
}

const fuzz::Target kScan = {"memscan", 4096, ClassesSetUp, nullptr, ScanSeeds, nullptr, ScanRun};
const fuzz::Registration kScanRegistered(&kScan);

// ---- memaddress ---------------------------------------------------------------------------

void AddressRun(const BYTE* data, size_t size) {
  const size_t chars = size / 2;
  wchar_t* text = fuzz::GuardText(chars + 1);
  if (chars) memcpy(text, data, chars * 2);
  text[chars] = 0;
  DWORD64 address = 0;
  if (larkon::ParseAddress(text, &address)) {
    fuzz::Reached("address");
    wchar_t shown[24];
    larkon::AddressText(address, shown, 24);
    DWORD64 back = ~address;
    if (!larkon::ParseAddress(shown, &back) || back != address) fuzz::Fail("an address shown does not read back");
  }
  fuzz::GuardFree(text);
}

void AddressSeeds(std::vector<fuzz::Bytes>* out) {
  for (const wchar_t* s : {L"0x00400000  [Image: a.exe]", L"0x140000000 (b.dll)", L"FFFFFFFFFFFFFFFF",
                           L"1FFFFFFFFFFFFFFFF", L"  0x", L"0x0x1"}) {
    const std::wstring w(s);
    out->push_back(fuzz::Bytes(reinterpret_cast<const BYTE*>(w.data()),
                               reinterpret_cast<const BYTE*>(w.data() + w.size())));
  }
}

const fuzz::Target kAddress = {"memaddress", 128, nullptr, nullptr, AddressSeeds, nullptr, AddressRun};
const fuzz::Registration kAddressRegistered(&kAddress);

// ---- memregions ---------------------------------------------------------------------------

struct FUZZREGION {
  DWORD64 base;
  DWORD64 size;
  DWORD state, type, protect, reserved;
};

struct REGIONFEED {
  const FUZZREGION* records;
  size_t count;
  size_t next;
  const BYTE* bytes;
  size_t byteCount;
  size_t queries;
};

BOOL FeedQuery(void* context, DWORD64, larkon::MEMREGION* region) {
  auto f = static_cast<REGIONFEED*>(context);
  if (++f->queries > larkon::kMaxRegions + 16) fuzz::Fail("the walk does not end");
  if (f->next >= f->count) return FALSE;
  FUZZREGION r;
  memcpy(&r, f->records + f->next++, sizeof r);
  *region = {r.base, r.base, r.size, r.state, r.type, r.protect};
  return TRUE;
}

BOOL FeedRead(void* context, DWORD64, void* buffer, size_t bytes, size_t* got) {
  auto f = static_cast<REGIONFEED*>(context);
  const size_t n = bytes < f->byteCount ? bytes : f->byteCount;
  if (n) memcpy(buffer, f->bytes, n);
  fuzz::Touch(buffer, bytes);
  *got = n;
  return n != 0;
}

void RegionsRun(const BYTE* data, size_t size) {
  if (size < 1) return;
  size_t count = data[0];
  if (1 + count * sizeof(FUZZREGION) > size) count = (size - 1) / sizeof(FUZZREGION);
  const auto records = reinterpret_cast<const FUZZREGION*>(data + 1);
  const size_t tail = 1 + count * sizeof(FUZZREGION);
  REGIONFEED feed = {records, count, 0, data + tail, size - tail, 0};
  const larkon::MEMSOURCE source = {&feed, FeedQuery, FeedRead, 0x7FFFFFFEFFFFull};
  if (larkon::WalkRegions(source, nullptr, nullptr) > count) fuzz::Fail("more regions than records");
  feed.next = 0;
  larkon::SearchableBytes(source);
  feed.next = 0;
  larkon::SEARCHHOOKS hooks = {};
  // A region of exabytes is read chunk by chunk: what the user's Cancel ends
  // in the program ends here after a number of chunks.
  size_t chunks = 0;
  hooks.context = &chunks;
  hooks.goOn = [](void* context, DWORD64) -> BOOL { return ++*static_cast<size_t*>(context) < 4096; };
  hooks.found = [](void*, DWORD64, const wchar_t* text, size_t length) -> BOOL {
    fuzz::RequireTerminated(text, length + 1, "found string unterminated");
    fuzz::Reached("region string");
    return TRUE;
  };
  larkon::SearchMemory(source, *g_classes, L"", hooks);
  for (BOOL forward : {TRUE, FALSE}) {
    feed.next = 0;
    DWORD64 next = 0;
    const DWORD64 from = count ? fuzz::Peek(data, size, 1, 8) : 0;
    if (larkon::StepPage(source, from, forward, &next) && next > source.highest) fuzz::Fail("a page step above the top");
  }
}

void RegionsSeeds(std::vector<fuzz::Bytes>* out) {
  fuzz::Bytes b = {3};
  fuzz::Append(&b, FUZZREGION{0, 0x10000, MEM_FREE, 0, PAGE_NOACCESS, 0});
  fuzz::Append(&b, FUZZREGION{0x10000, 0x2000, MEM_COMMIT, MEM_PRIVATE, PAGE_READWRITE, 0});
  fuzz::Append(&b, FUZZREGION{0x12000, 0xFFFFFFFFFFFFF000ull, MEM_COMMIT, MEM_PRIVATE, PAGE_READWRITE, 0});
  const std::string text = "\x01Hello\x01W\0o\0r\0l\0d\0";
  b.insert(b.end(), text.begin(), text.end());
  out->push_back(b);
}

void RegionsFields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  if (size < 1) return;
  for (size_t i = 0; i < data[0] && 1 + (i + 1) * sizeof(FUZZREGION) <= size; ++i) {
    const size_t at = 1 + i * sizeof(FUZZREGION);
    out->push_back({at + offsetof(FUZZREGION, base), 8});
    out->push_back({at + offsetof(FUZZREGION, size), 8});
    out->push_back({at + offsetof(FUZZREGION, state), 4});
    out->push_back({at + offsetof(FUZZREGION, protect), 4});
  }
}

const fuzz::Target kRegions = {"memregions", 2048, ClassesSetUp, nullptr, RegionsSeeds, RegionsFields, RegionsRun};
const fuzz::Registration kRegionsRegistered(&kRegions);

}  // namespace
