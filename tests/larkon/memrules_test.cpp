// The memory viewer's rules without a window: attribute names, addresses, the
// dump, the string scanner and its match, and the walks over a made-up region
// map (the system's own is in memviewer_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "larkon/inspect/memrules.h"
#include "tests/common/guardpage.h"

namespace {

using larkon::DUMPSTYLE;
using larkon::MEMREGION;

std::wstring Text(void (*fn)(DWORD, wchar_t*, size_t), DWORD v) {
  wchar_t buf[64];
  fn(v, buf, 64);
  return buf;
}

TEST(MemRules, AttributeNames) {
  EXPECT_EQ(L"MEM_COMMIT", Text(larkon::RegionStateText, MEM_COMMIT));
  EXPECT_EQ(L"MEM_FREE", Text(larkon::RegionStateText, MEM_FREE));
  EXPECT_EQ(L"MEM_RESERVE", Text(larkon::RegionStateText, MEM_RESERVE));
  EXPECT_EQ(L"0x00000003", Text(larkon::RegionStateText, 3));
  EXPECT_EQ(L"MEM_IMAGE", Text(larkon::RegionTypeText, MEM_IMAGE));
  EXPECT_EQ(L"MEM_MAPPED", Text(larkon::RegionTypeText, MEM_MAPPED));
  EXPECT_EQ(L"MEM_PRIVATE", Text(larkon::RegionTypeText, MEM_PRIVATE));
  EXPECT_EQ(L"0x00000000", Text(larkon::RegionTypeText, 0));
  const struct {
    DWORD protect;
    const wchar_t* text;
  } protections[] = {{0, L"Undefined"},
                     {PAGE_NOACCESS, L"PAGE_NOACCESS"},
                     {PAGE_READONLY, L"PAGE_READONLY"},
                     {PAGE_READWRITE, L"PAGE_READWRITE"},
                     {PAGE_WRITECOPY, L"PAGE_WRITECOPY"},
                     {PAGE_EXECUTE, L"PAGE_EXECUTE"},
                     {PAGE_EXECUTE_READ, L"PAGE_EXECUTE_READ"},
                     {PAGE_EXECUTE_READWRITE, L"PAGE_EXECUTE_READWRITE"},
                     {PAGE_EXECUTE_WRITECOPY, L"PAGE_EXECUTE_WRITECOPY"},
                     {PAGE_READWRITE | PAGE_GUARD, L"0x00000104"},
                     {PAGE_READONLY | PAGE_NOCACHE, L"0x00000202"}};
  for (const auto& c : protections) {
    wchar_t buf[64];
    larkon::ProtectionText(c.protect, L"Undefined", buf, 64);
    EXPECT_STREQ(c.text, buf) << c.protect;
  }
}

TEST(MemRules, AddressesAreShownAndReadInFull) {
  const struct {
    DWORD64 address;
    const wchar_t* text;
  } shown[] = {{0, L"0x00000000"},
               {0x400000, L"0x00400000"},
               {0xFFFFFFFF, L"0xFFFFFFFF"},
               {0x140000000ull, L"0x140000000"},
               {0x7FFE12345678ull, L"0x7FFE12345678"},
               {~0ull, L"0xFFFFFFFFFFFFFFFF"}};
  for (const auto& c : shown) {
    wchar_t buf[32];
    larkon::AddressText(c.address, buf, 32);
    EXPECT_STREQ(c.text, buf);
    DWORD64 back = 1;
    ASSERT_TRUE(larkon::ParseAddress(buf, &back)) << buf;
    EXPECT_EQ(c.address, back);
  }
  const struct {
    const wchar_t* text;
    BOOL ok;
    DWORD64 address;
  } parsed[] = {
      {L"0x00400000  [Image: a.exe]", TRUE, 0x400000},
      {L"0x140000000 (a.exe)", TRUE, 0x140000000ull},
      {L"  7ffe0000", TRUE, 0x7FFE0000},
      {L"0X1aB", TRUE, 0x1AB},
      {L"400000h", TRUE, 0x400000},
      {L"0x", TRUE, 0},
      {L"00000000000000000001", TRUE, 1},  // leading zeros are no digits of the value
      {L"FFFFFFFFFFFFFFFF", TRUE, ~0ull},
      {L"1FFFFFFFFFFFFFFFF", FALSE, 0},  // 17 significant digits
      {L"0x10000000000000000", FALSE, 0},
      {L"", FALSE, 0},
      {L"[Image]", FALSE, 0},
      {L"x12", FALSE, 0},
  };
  for (const auto& c : parsed) {
    DWORD64 value = 0xBAD;
    EXPECT_EQ(c.ok, larkon::ParseAddress(c.text, &value)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.address, value) << c.text;
    }
  }
  EXPECT_FALSE(larkon::ParseAddress(nullptr, nullptr));
}

std::wstring Dump(const std::vector<BYTE>& bytes, DWORD64 address, DUMPSTYLE style) {
  std::vector<wchar_t> out(larkon::DumpCapacity(bytes.size(), address, style));
  larkon::FormatDump(bytes.data(), bytes.size(), address, style, out.data(), out.size());
  return out.data();
}

TEST(MemDump, LinesCharactersAndFill) {
  std::vector<BYTE> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = BYTE(0x41 + i);
  EXPECT_EQ(L"00400000 4142434445464748 494A4B4C4D4E4F50 ABCDEFGHIJKLMNOP\r\n"
            L"00400010 51525354                          QRST            \r\n",
            Dump(twenty, 0x400000, DUMPSTYLE::Viewer));
  // The page's lines begin with a colon and are one character longer.
  EXPECT_EQ(L":00001000 51525354                          QRST            \r\n",
            Dump({0x51, 0x52, 0x53, 0x54}, 0x1000, DUMPSTYLE::Page));

  // Signed above 0x21, or the blank, as themselves; the rest as ".".
  const std::vector<BYTE> mixed = {0x21, 0x80, 0xFF, 0x22, 0x7E, 0x20, 0x00, 0x0A,
                                   0x7F, 0x41, 0xE4, 0x09, 0x23, 0x30, 0x3F, 0x1F};
  EXPECT_EQ(L"00000000 2180FF227E20000A 7F41E40923303F1F ...\"~ ..\x7f" L"A..#0?.\r\n",
            Dump(mixed, 0, DUMPSTYLE::Viewer));

  // A 64-bit image's header: the whole address, every line as wide.
  std::vector<BYTE> image(32, 0);
  image[0] = 0x4D;
  image[1] = 0x5A;
  const std::wstring wide = Dump(image, 0x140000000ull, DUMPSTYLE::Viewer);
  EXPECT_EQ(0u, wide.find(L"140000000 4D5A000000000000 "));
  EXPECT_NE(std::wstring::npos, wide.find(L"\r\n140000010 0000"));
  // Lines that cross 4 GB take the width of the last one.
  EXPECT_EQ(0u, Dump(image, 0xFFFFFFF0ull, DUMPSTYLE::Viewer).find(L"0FFFFFFF0 4D5A"));
}

// Each size into a buffer of exactly the capacity, which ends before a
// no-access page, and the input before one as well: terminated, nothing read
// or written past either end. One character less gives an empty dump.
TEST(MemDump, ExactBuffersBeforeAGuardPage) {
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  sizes.push_back(4095);
  sizes.push_back(4096);
  for (DUMPSTYLE style : {DUMPSTYLE::Page, DUMPSTYLE::Viewer}) {
    for (DWORD64 address : {DWORD64(0x400000), DWORD64(0x7FFFFFFFFFF0ull)}) {
      for (size_t n : sizes) {
        SCOPED_TRACE(testing::Message() << "bytes " << n << " style " << int(style) << " at " << address);
        auto data = static_cast<BYTE*>(testutil::GuardAlloc(n));
        ASSERT_NE(nullptr, data);
        for (size_t i = 0; i < n; ++i) data[i] = BYTE(i * 7);
        const size_t cap = larkon::DumpCapacity(n, address, style);
        const size_t lines = (n + 15) / 16;
        const size_t lineChars = (style == DUMPSTYLE::Page ? 1 : 0) + (address > 0xFFFFFFFF ? 12 : 8) + 53;
        EXPECT_EQ(lines * lineChars + 1, cap);
        auto out = static_cast<wchar_t*>(testutil::GuardAlloc(cap * sizeof(wchar_t)));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(cap - 1, larkon::FormatDump(data, n, address, style, out, cap));
        EXPECT_EQ(0, out[cap - 1]);
        EXPECT_EQ(cap - 1, wcslen(out));
        out[0] = L'x';
        EXPECT_EQ(0u, larkon::FormatDump(data, n, address, style, out + 1, cap - 1));
        EXPECT_EQ(0, out[1]);
        testutil::GuardFree(out);
        testutil::GuardFree(data);
      }
    }
  }
}

// ---- the scanner -------------------------------------------------------------------------

struct Found {
  DWORD64 address;
  std::wstring text;
};

BOOL Collect(void* context, DWORD64 address, const wchar_t* text, size_t length) {
  EXPECT_EQ(length, wcslen(text));
  static_cast<std::vector<Found>*>(context)->push_back({address, text});
  return TRUE;
}

const larkon::MEMSCANCLASSES& Classes1252() {
  static larkon::MEMSCANCLASSES* classes = [] {
    auto c = new larkon::MEMSCANCLASSES;
    EXPECT_TRUE(larkon::BuildMemScanClasses(1252, c));
    return c;
  }();
  return *classes;
}

std::vector<BYTE> Narrow(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
std::vector<BYTE> Wide(const std::wstring& s) {
  std::vector<BYTE> b;
  for (wchar_t c : s) {
    b.push_back(BYTE(c));
    b.push_back(BYTE(c >> 8));
  }
  return b;
}
std::vector<BYTE> Cat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes scanned from a copy that ends before a no-access page.
std::vector<Found> Scan(const std::vector<BYTE>& bytes, const wchar_t* pattern = L"", BOOL last = TRUE,
                        size_t* used = nullptr) {
  std::vector<Found> found;
  auto data = static_cast<BYTE*>(testutil::GuardAlloc(bytes.size() ? bytes.size() : 1));
  BYTE* at = data + (bytes.size() ? 0 : 1);
  if (!bytes.empty()) memcpy(at, bytes.data(), bytes.size());
  const size_t n = larkon::ScanStrings(at, bytes.size(), 0x1000, last, Classes1252(), pattern, Collect, &found);
  if (used) *used = n;
  testutil::GuardFree(data);
  return found;
}

TEST(MemScanner, StringsAndWhereTheyStart) {
  const std::string s127(127, 'a'), s130 = std::string(130, 'b');
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    std::vector<std::wstring> texts;
    std::vector<DWORD64> at;
  };
  const Case cases[] = {
      {"8-bit", Narrow("\x01Hello\x01"), {L"Hello"}, {0x1001}},
      {"UTF-16 with umlauts", Cat({0, 0}, Wide(L"Gr\u00fc\u00dfe!")), {L"Gr\u00fc\u00dfe!"}, {0x1002}},
      {"four characters are not reported", Narrow("\x01Hell\x01" "abcd"), {}, {}},
      {"continuation characters do not start", Narrow("@@@@@@ ~xy~z~"), {L"xy~z~"}, {0x1008}},
      {"127 characters, then a new string", Narrow(s130), {std::wstring(127, L'b')}, {0x1000}},
      {"exactly the cap", Narrow(s127 + "\x01"), {std::wstring(127, L'a')}, {0x1000}},
      {"in the final bytes", Narrow("\x01\x01\x01World"), {L"World"}, {0x1003}},
      {"UTF-16 in the final bytes", Cat(Narrow("\x01"), Wide(L"Zebra")), {L"Zebra"}, {0x1001}},
      {"an odd final byte", Cat(Wide(L"Kiwis"), Narrow("\x7b")), {L"Kiwis"}, {0x1000}},
      {"latin-1 letters", Narrow("\xc4rger \xdf\xbb"), {L"\u00c4rger \u00df\u00bb"}, {0x1000}},
      {"nothing", {}, {}, {}},
      {"one byte", Narrow("A"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Found> found = Scan(c.bytes);
    ASSERT_EQ(c.texts.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.texts[i], found[i].text);
      EXPECT_EQ(c.at[i], found[i].address);
    }
  }
  // The rest of a long run is a string of its own when long enough.
  const std::vector<Found> runs = Scan(Narrow(std::string(127 + 6, 'c')));
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(std::wstring(6, L'c'), runs[1].text);
  EXPECT_EQ(0x1000u + 127, runs[1].address);
}

TEST(MemScanner, WildcardsAndLiteralCharacters) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* text;
    BOOL match;
  } matches[] = {
      {L"*ell*", L"Hello", TRUE},       {L"*ELL*", L"hello", TRUE},      {L"*a;b*", L"x a;b x", TRUE},
      {L"*a;b*", L"xxa", FALSE},        {L"*a;b*", L"bxx", FALSE},       {L"*.*", L"ab", FALSE},
      {L"*.*", L"a.b", TRUE},           {L"h?llo", L"hallo", TRUE},      {L"h?llo", L"hllo", FALSE},
      {L"*", L"", TRUE},                {L"", L"", TRUE},                {L"", L"a", FALSE},
      {L"*\u00e4*", L"\u00c4rger", TRUE}, {L"a*b*c", L"aXbYc", TRUE},    {L"a*b*c", L"aXbYcZ", FALSE},
      {L"**x", L"abx", TRUE},
  };
  for (const auto& m : matches) EXPECT_EQ(m.match, larkon::WildcardMatch(m.pattern, m.text)) << m.pattern << " " << m.text;

  wchar_t pattern[larkon::kPatternChars];
  larkon::SearchPattern(L"ell", pattern, larkon::kPatternChars);
  EXPECT_STREQ(L"*ell*", pattern);
  larkon::SearchPattern(L"", pattern, larkon::kPatternChars);
  EXPECT_STREQ(L"", pattern);
  larkon::SearchPattern(std::wstring(400, L'q').c_str(), pattern, larkon::kPatternChars);
  EXPECT_EQ(L"*" + std::wstring(256, L'q') + L"*", std::wstring(pattern));

  const std::vector<BYTE> bytes = Narrow("\x01Hello\x01Yellow\x01" "a;b;c\x01" "x.y.z\x01" "plain");
  std::vector<std::wstring> texts;
  for (const Found& f : Scan(bytes, L"*ell*")) texts.push_back(f.text);
  EXPECT_EQ((std::vector<std::wstring>{L"Hello", L"Yellow"}), texts);
  texts.clear();
  for (const Found& f : Scan(bytes, L"*;*")) texts.push_back(f.text);
  EXPECT_EQ((std::vector<std::wstring>{L"a;b;c"}), texts);
  texts.clear();
  for (const Found& f : Scan(bytes, L"*.*")) texts.push_back(f.text);
  EXPECT_EQ((std::vector<std::wstring>{L"x.y.z"}), texts);
  EXPECT_EQ(5u, Scan(bytes, nullptr).size());
}

// With more bytes to come, a string that runs into the end is left for the
// next read, from where it starts; so is a lone last byte.
TEST(MemScanner, AStringIntoTheEndIsLeftForTheNextRead) {
  size_t used = 0;
  std::vector<Found> found = Scan(Narrow("\x01Hello\x01Wor"), L"", FALSE, &used);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(7u, used);
  found = Scan(Cat(Narrow("\x01"), Wide(L"Wor")), L"", FALSE, &used);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(1u, used);
  found = Scan(Narrow("\x01\x01\x01"), L"", FALSE, &used);
  EXPECT_EQ(2u, used);
  // A string that reached the cap is complete whatever follows.
  found = Scan(Narrow(std::string(127, 'z')), L"", FALSE, &used);
  EXPECT_EQ(1u, found.size());
  EXPECT_EQ(127u, used);
}

// ---- regions over a made-up map -------------------------------------------------------------

class FakeMemory {
 public:
  void Add(DWORD64 base, DWORD64 size, DWORD state, DWORD type = MEM_PRIVATE, DWORD protect = PAGE_READWRITE) {
    regions_.push_back({base, base, size, state, type, protect});
  }
  void Put(DWORD64 at, const std::vector<BYTE>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes_[at + i] = bytes[i];
  }
  void FailAt(DWORD64 at) { failQuery_ = at; }
  void FailReadAt(DWORD64 at) { failRead_ = at; }
  larkon::MEMSOURCE Source(DWORD64 highest = 0x7FFEFFFFFFFFull) {
    return larkon::MEMSOURCE{this, Query, Read, highest};
  }
  std::vector<DWORD64> asked;

 private:
  static BOOL Query(void* context, DWORD64 address, MEMREGION* region) {
    auto self = static_cast<FakeMemory*>(context);
    self->asked.push_back(address);
    if (address == self->failQuery_) return FALSE;
    for (const MEMREGION& r : self->regions_)
      if (address >= r.base && address - r.base < r.size) {
        *region = r;
        return TRUE;
      }
    return FALSE;
  }
  static BOOL Read(void* context, DWORD64 address, void* buffer, size_t bytes, size_t* got) {
    auto self = static_cast<FakeMemory*>(context);
    if (address == self->failRead_) return FALSE;
    auto out = static_cast<BYTE*>(buffer);
    for (size_t i = 0; i < bytes; ++i) {
      auto it = self->bytes_.find(address + i);
      out[i] = it == self->bytes_.end() ? 0 : it->second;
    }
    *got = bytes;
    return TRUE;
  }
  std::vector<MEMREGION> regions_;
  std::map<DWORD64, BYTE> bytes_;
  DWORD64 failQuery_ = ~0ull, failRead_ = ~0ull;
};

std::vector<DWORD64> Bases(const larkon::MEMSOURCE& source) {
  std::vector<DWORD64> bases;
  larkon::WalkRegions(
      source,
      [](void* context, const MEMREGION& r) -> BOOL {
        static_cast<std::vector<DWORD64>*>(context)->push_back(r.base);
        return TRUE;
      },
      &bases);
  return bases;
}

// A map as a process has it: small regions, a gap of far more than 16 MB, and
// more above it (a top-down block, 4 GB of private memory in one region).
TEST(MemRegions, TheWalkGoesOnPastLargeRegions) {
  FakeMemory m;
  m.Add(0, 0x10000, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x10000, 0x1000, MEM_COMMIT);
  m.Add(0x11000, 0x40000000 - 0x11000, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x40000000, 0x100000000ull, MEM_COMMIT);
  m.Add(0x140000000ull, 0x7FFE00000000ull - 0x140000000ull, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x7FFE00000000ull, 0x2000, MEM_COMMIT);
  m.Add(0x7FFE00002000ull, 0xFFFE000, MEM_RESERVE);
  EXPECT_EQ((std::vector<DWORD64>{0, 0x10000, 0x11000, 0x40000000, 0x140000000ull, 0x7FFE00000000ull,
                                  0x7FFE00002000ull}),
            Bases(m.Source()));
  EXPECT_EQ(0x1000u + 0x100000000ull + 0x2000, larkon::SearchableBytes(m.Source()));
  // Nothing above the highest address is asked.
  m.asked.clear();
  EXPECT_EQ(4u, Bases(m.Source(0x13FFFFFFFull)).size());
  for (DWORD64 a : m.asked) EXPECT_LE(a, 0x13FFFFFFFull);
}

TEST(MemRegions, TheWalkEndsOnWhatCannotBeTrusted) {
  {
    FakeMemory m;  // a failed query
    m.Add(0, 0x1000, MEM_COMMIT);
    m.Add(0x1000, 0x1000, MEM_COMMIT);
    m.FailAt(0x1000);
    EXPECT_EQ(1u, Bases(m.Source()).size());
  }
  {
    FakeMemory m;  // an empty region
    m.Add(0, 0x1000, MEM_COMMIT);
    m.Add(0x1000, 0, MEM_COMMIT);
    EXPECT_EQ(1u, Bases(m.Source()).size());
  }
  {
    FakeMemory m;  // a region that leads back
    m.Add(0, 0x2000, MEM_COMMIT);
    m.Add(0x2000, 0x1000, MEM_COMMIT);
    m.Add(0x3000, 0xFFFFFFFFFFFFF000ull, MEM_COMMIT);  // wraps
    EXPECT_EQ(2u, Bases(m.Source(~0ull)).size());
  }
}

TEST(MemRegions, PageStepsStayInCommittedMemory) {
  FakeMemory m;
  m.Add(0, 0x10000, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x10000, 0x3000, MEM_COMMIT);
  m.Add(0x13000, 0x5000, MEM_RESERVE);
  m.Add(0x18000, 0x2000, MEM_COMMIT);
  m.Add(0x1A000, 0x7FFE0000 - 0x1A000, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x7FFE0000, 0x10000, MEM_COMMIT);
  const DWORD64 top = 0x7FFEFFFF;
  const struct {
    const char* what;
    DWORD64 from;
    BOOL forward;
    BOOL ok;
    DWORD64 to;
  } cases[] = {
      {"on in committed memory", 0x10000, TRUE, TRUE, 0x11000},
      {"on into a reserved region: its end", 0x12000, TRUE, TRUE, 0x18000},
      {"back from a region's start: before the region before", 0x18000, FALSE, TRUE, 0x12000},
      {"back from the first committed page", 0x10000, FALSE, TRUE, 0},
      {"back within a region", 0x11800, FALSE, TRUE, 0x10800},
      {"back from below a page: address 0", 0x800, FALSE, TRUE, 0},
      {"on at the top stays at the top", top, TRUE, TRUE, top},
      {"on near the top: the top", 0x7FFEF800, TRUE, TRUE, top},
      {"on into the free region above everything", 0x19000, TRUE, TRUE, 0x7FFE0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD64 next = 0xBAD;
    EXPECT_EQ(c.ok, larkon::StepPage(m.Source(top), c.from, c.forward, &next));
    EXPECT_EQ(c.to, next);
  }
  // A query that fails keeps the address.
  m.FailAt(0x11000);
  DWORD64 next = 0xBAD;
  EXPECT_FALSE(larkon::StepPage(m.Source(top), 0x10000, TRUE, &next));
  EXPECT_EQ(0xBADu, next);
}

struct SearchLog {
  std::vector<Found> found;
  std::vector<std::pair<DWORD64, size_t>> reads;
  int stopAfterReads = -1;
};

larkon::SEARCHHOOKS Hooks(SearchLog* log) {
  larkon::SEARCHHOOKS h = {};
  h.context = log;
  h.goOn = [](void* context, DWORD64) -> BOOL {
    auto l = static_cast<SearchLog*>(context);
    return l->stopAfterReads < 0 || int(l->reads.size()) < l->stopAfterReads;
  };
  h.read = [](void* context, DWORD64 at, size_t n) { static_cast<SearchLog*>(context)->reads.push_back({at, n}); };
  h.found = [](void* context, DWORD64 address, const wchar_t* text, size_t) -> BOOL {
    static_cast<SearchLog*>(context)->found.push_back({address, text});
    return TRUE;
  };
  return h;
}

// A word across the end of a chunk is found whole, as are words at the ends
// of regions above a large gap; no byte of a region is left out.
TEST(MemSearch, ChunkBordersAndRegionsAboveAGap) {
  FakeMemory m;
  m.Add(0, 0x10000, MEM_FREE, 0, PAGE_NOACCESS);
  m.Add(0x10000, 81920, MEM_COMMIT);
  m.Add(0x10000 + 81920, 0x10000000, MEM_FREE, 0, PAGE_NOACCESS);
  const DWORD64 high = 0x10000 + 81920 + 0x10000000;
  m.Add(high, 0x1000, MEM_COMMIT);
  m.Add(high + 0x1000, 0x1000, MEM_COMMIT, MEM_PRIVATE, PAGE_READWRITE | PAGE_GUARD);
  m.Add(high + 0x2000, 0x1000, MEM_COMMIT, MEM_IMAGE, PAGE_READONLY);
  m.Put(0x10000 + larkon::kSearchChunk - 3, Narrow("Border"));
  m.Put(0x10000 + 81920 - 5, Narrow("Final"));
  m.Put(high, Wide(L"Upper"));
  m.Put(high + 0x1000, Narrow("Guarded"));
  m.Put(high + 0x2000, Narrow("InImage"));
  SearchLog log;
  BOOL stopped = TRUE;
  EXPECT_EQ(3u, larkon::SearchMemory(m.Source(), Classes1252(), L"", Hooks(&log), &stopped));
  EXPECT_FALSE(stopped);
  ASSERT_EQ(3u, log.found.size());
  EXPECT_EQ(L"Border", log.found[0].text);
  EXPECT_EQ(0x10000u + larkon::kSearchChunk - 3, log.found[0].address);
  EXPECT_EQ(L"Final", log.found[1].text);
  EXPECT_EQ(L"Upper", log.found[2].text);
  EXPECT_EQ(high, log.found[2].address);
  // The chunks meet without a gap: each starts where the one before stopped scanning.
  ASSERT_EQ(4u, log.reads.size());
  EXPECT_EQ(0x10000u, log.reads[0].first);
  EXPECT_EQ(larkon::kSearchChunk, log.reads[0].second);
  EXPECT_EQ(0x10000u + larkon::kSearchChunk - 3, log.reads[1].first);
  EXPECT_EQ(0x10000u + 81920, log.reads[2].first + log.reads[2].second);
  EXPECT_EQ(high, log.reads[3].first);
}

TEST(MemSearch, StopsWithinARegionAndSkipsUnreadableChunks) {
  FakeMemory m;
  m.Add(0, 0x100000, MEM_COMMIT);
  m.Put(0x100, Narrow("First"));
  m.Put(larkon::kSearchChunk + 0x100, Narrow("Second"));
  m.Put(3 * larkon::kSearchChunk + 0x100, Narrow("Fourth"));
  // The first chunk keeps its last byte for the next (a 16-bit value needs both).
  m.FailReadAt(larkon::kSearchChunk - 1);
  SearchLog log;
  EXPECT_EQ(2u, larkon::SearchMemory(m.Source(), Classes1252(), L"", Hooks(&log)));
  EXPECT_EQ(L"Fourth", log.found[1].text);

  SearchLog stop;
  stop.stopAfterReads = 2;
  BOOL stopped = FALSE;
  larkon::SearchMemory(m.Source(), Classes1252(), L"", Hooks(&stop), &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(2u, stop.reads.size());
}

}  // namespace
