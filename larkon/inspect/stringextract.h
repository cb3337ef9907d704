// The printable strings of a file's bytes, 8-bit and UTF-16, as the Strings
// page lists them: pure functions over a buffer, no window.
#pragma once

#include <windows.h>

#include <cstddef>

#include "quarl/base/objhdr.h"

namespace larkon {

// Character classes of one code page. A 16-bit character belongs to the class
// of its single-byte equivalent; a character without an exact one (only a
// best-fit mapping, the default character, or two bytes) belongs to none.
enum : BYTE { SC_START = 1, SC_STRING = 2 };
struct STRINGCLASSES {
  BYTE wide[65536];
  BYTE narrow[256];
  wchar_t narrowChar[256];  // a byte's UTF-16 character; U+FFFD for a lead byte
};
// FALSE when the code page is not installed.
BOOL BuildStringClasses(UINT codePage, STRINGCLASSES* c);
// The classes of the system's code page, built once.
const STRINGCLASSES* SystemStringClasses();

// The longest string taken in one piece; a longer run continues as the next.
constexpr size_t kMaxStringChars = 255;

// Receives each string found (terminated, at most kMaxStringChars characters);
// FALSE stops the extraction.
using STRINGSINK = BOOL (*)(void* context, const wchar_t* text, size_t length);

// Walks the bytes [data, data + size) from the start and hands every string
// found to the sink, in file order: at each position first a UTF-16 string
// (more than 2 characters, more than 2 changes of character), else an 8-bit one
// (more than 4 characters, more than 2 changes). Reads no byte at or past
// `size`. Stops early when the sink says so or `*cancel` becomes nonzero
// (looked at every 64 KiB). The number of strings handed over.
size_t ExtractStrings(const BYTE* data, size_t size, const STRINGCLASSES& classes, STRINGSINK sink, void* context,
                      const volatile LONG* cancel = nullptr);

// The strings of one file, in file order: each a heap copy. The list keeps
// to a budget of memory (the copies, the array and the page's index of the
// shown rows together): a file of millions of short strings is cut there.
struct _STRINGLIST {
  quarl::OBJHEADER hdr;
  DWORD count;
  DWORD capacity;
  wchar_t** strings;
  size_t bytes;  // charged against the budget
  BOOL cut;      // a string was left out for the budget
};
constexpr size_t kStringListBudget = 64u << 20;
constexpr DWORD kStringListStep = 1024;

_STRINGLIST* CreateStringList(size_t budget = kStringListBudget);
// FALSE when the string was left out: no memory, or the budget is spent (the
// list is then marked cut).
BOOL StringListAdd(_STRINGLIST* list, const wchar_t* text, size_t length);
BOOL IsStringList(const _STRINGLIST* list);
// Frees the strings, the array, then the object ("del" in its first word).
void DeleteStringList(_STRINGLIST* list);
// How many lists are alive in the program (for tests and benches).
LONG LiveStringLists();

}  // namespace larkon
