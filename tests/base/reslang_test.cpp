#include "quarl/base/reslang.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A block built from (length word, characters) entries as the resource compiler
// writes them; `counts` may lie about the lengths to make malformed blocks.
std::vector<WCHAR> Block(const std::vector<std::wstring>& texts) {
  std::vector<WCHAR> b;
  for (const std::wstring& t : texts) {
    b.push_back(WCHAR(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

std::wstring Entry(const std::vector<WCHAR>& block, UINT index, size_t chars) {
  const WCHAR* text = nullptr;
  size_t length = 99;
  if (!quarl::base::FindBlockEntry(block.data(), chars, index, &text, &length)) {
    EXPECT_EQ(0u, length);
    return L"<none>";
  }
  // Never past what the caller said the block holds.
  EXPECT_LE(size_t(text - block.data()) + length, chars);
  return std::wstring(text, length);
}

TEST(StringBlock, WalkOfWellFormedBlocks) {
  std::vector<std::wstring> texts(16);
  texts[0] = L"first";
  texts[3] = L"fourth";
  texts[15] = L"last";
  const std::vector<WCHAR> b = Block(texts);
  EXPECT_EQ(L"first", Entry(b, 0, b.size()));
  EXPECT_EQ(L"<none>", Entry(b, 1, b.size()));  // zero-length entries are empty...
  EXPECT_EQ(L"fourth", Entry(b, 3, b.size()));   // ...and are stepped over by one word
  EXPECT_EQ(L"last", Entry(b, 15, b.size()));
  EXPECT_EQ(L"<none>", Entry(b, 16, b.size()));  // no 17th entry
}

TEST(StringBlock, MalformedBlocksNeverReadPastTheEnd) {
  std::vector<std::wstring> texts(16);
  texts[2] = std::wstring(600, L'x');  // longer than any caller's buffer
  texts[5] = L"after the long one";
  std::vector<WCHAR> b = Block(texts);
  EXPECT_EQ(600u, Entry(b, 2, b.size()).size());
  EXPECT_EQ(L"after the long one", Entry(b, 5, b.size()));

  // Cut inside entry 5: what is there of it, nothing beyond.
  const size_t at5 = 2 + 601 + 2;  // two empty words, the long entry, two more empty words
  EXPECT_EQ(L"after", Entry(b, 5, at5 + 1 + 5));
  // Cut before entry 5 or right at its length word.
  EXPECT_EQ(L"<none>", Entry(b, 5, at5));
  EXPECT_EQ(L"<none>", Entry(b, 5, at5 + 1));
  // A length word that claims more than the block holds.
  std::vector<WCHAR> lying = {WCHAR(0xFFFF), L'a', L'b'};
  EXPECT_EQ(L"ab", Entry(lying, 0, lying.size()));
  EXPECT_EQ(L"<none>", Entry(lying, 1, lying.size()));
  EXPECT_EQ(L"<none>", Entry(lying, 0, 0));  // an empty resource
  const WCHAR* text;
  size_t length;
  EXPECT_FALSE(quarl::base::FindBlockEntry(nullptr, 10, 0, &text, &length));
}

TEST(StringBlock, LookupCutsToTheBufferWithItsTerminator) {
  // String 1 of this program is "abcdefgh", in English only.
  struct Case {
    size_t cch;
    bool found;
    const wchar_t* want;
  } cases[] = {
      {12, true, L"abcdefgh"}, {9, true, L"abcdefgh"},  // room to spare, exact fit
      {8, true, L"abcdefg"},   {2, true, L"a"},         // cut, with the terminator
      {1, false, L""},                                  // room for the terminator only
  };
  for (const Case& c : cases) {
    wchar_t buf[16];
    wmemset(buf, L'q', 16);
    EXPECT_EQ(c.found, quarl::base::LoadStringOfLanguage(GetModuleHandleW(nullptr), 1, 1033, buf, c.cch)) << c.cch;
    EXPECT_STREQ(c.want, buf) << c.cch;
    for (size_t i = c.cch; i < 16; ++i) EXPECT_EQ(L'q', buf[i]) << c.cch;  // nothing past the buffer
  }
}

TEST(StringBlock, LookupIsInOneLanguageOnly) {
  wchar_t buf[16];
  wmemset(buf, L'q', 16);
  // German has no table here: nothing found, the buffer cleared, no fallback.
  EXPECT_FALSE(quarl::base::LoadStringOfLanguage(GetModuleHandleW(nullptr), 1, 1031, buf, 16));
  for (wchar_t c : buf) EXPECT_EQ(L'\0', c);
  // An entry the English block lacks, and a block the program lacks.
  EXPECT_FALSE(quarl::base::LoadStringOfLanguage(GetModuleHandleW(nullptr), 2, 1033, buf, 16));
  EXPECT_FALSE(quarl::base::LoadStringOfLanguage(GetModuleHandleW(nullptr), 40, 1033, buf, 16));
}

}  // namespace
