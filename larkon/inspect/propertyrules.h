// The rules of the process properties window that need no window: the reading
// of an environment block, the start-time text and the tree of pages.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace larkon {

struct ENVVARIABLE {
  std::wstring name;
  std::wstring value;
};

// The variables of an environment block of `bytes` bytes, in block order. One
// leading NUL is skipped; the block ends at an empty string or at its end,
// whichever comes first (a block cut at the reader's limit has no final
// terminator, and a last string cut there is kept as far as it goes). The name
// is the text before the first "=" (empty for the per-drive entries "=C:=..."),
// the value everything after it; an entry without "=" is a name without value.
std::vector<ENVVARIABLE> ParseEnvironmentBlock(const void* block, size_t bytes);

// The texts the start time is made of, in the window's language.
struct STARTTIMETEXTS {
  const wchar_t* unknown;    // a creation time of year 0 or 1601
  const wchar_t* today;
  const wchar_t* yesterday;
  const wchar_t* dateFormat;  // month, day, year as three %d
};
// "<day>, hh:mm:ss" for a creation time (local) seen at `now` (local): the day
// is "today", "yesterday" (the day before within the same month), or the date.
void FormatStartTime(const SYSTEMTIME& created, const SYSTEMTIME& now, const STARTTIMETEXTS& texts, wchar_t* buf,
                     size_t cch);

// What decides which pages a window lists.
struct PAGECONDITIONS {
  BOOL processOpened;  // the process opened for query information
  BOOL tokenOpened;    // its token opened for query
  BOOL moduleSnapshot; // a module snapshot of it could be taken
};
// The pages of the window, in the frame's order of page handles.
enum class PROPERTYPAGE {
  General, Start, Performance, Memory, VirtualMemory, Pagefaults, Modules, Imports,
  Handles, Files, Network, Strings, Threads, Token, Count
};
// Whether the tree lists that page under these conditions.
BOOL IsPageListed(PROPERTYPAGE page, const PAGECONDITIONS& conditions);

}  // namespace larkon
