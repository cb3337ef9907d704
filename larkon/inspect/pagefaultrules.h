// The rules of the Pagefaults page that need no window: how a row is keyed to
// its instruction, how its texts read and how two rows compare.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// A row's item data: the whole instruction address, pointer-sized. The 32-bit
// watch keeps its addresses sign-extended, and a pointer-sized value widened
// with its sign gives them back; a 64-bit address is kept whole, so two
// addresses that share their low halves stay two rows.
inline LPARAM PagefaultRowKey(ULONGLONG ip) { return LPARAM(LONG_PTR(ip)); }
inline bool PagefaultRowMatches(LPARAM key, ULONGLONG ip) { return ULONGLONG(LONG_PTR(key)) == ip; }

// Column 0 of an instruction not yet resolved: "0x" and sixteen hex digits.
void FormatPagefaultAddress(ULONGLONG ip, wchar_t* buf, size_t cch);
// Counts are unsigned: a count past 2^31 reads as itself.
void FormatPagefaultCount(DWORD count, wchar_t* buf, size_t cch);

// The number a cell text begins with: its leading decimal digits, at most the
// first `cch` characters read, saturating at the largest value. False when the
// text does not begin with a digit.
bool LeadingNumber(const wchar_t* text, size_t cch, ULONGLONG* value);

// Negative when row a sorts before row b. Texts that both begin with a number
// compare by it, larger first; others by the system default locale's string
// comparison, smaller first. Reverse turns either result round.
int ComparePagefaultTexts(const wchar_t* a, const wchar_t* b, BOOL reverse);

// A click on a column header: the sort column clicked again turns the order
// round; another column becomes the sort column and the order stays.
void ApplyPagefaultColumnClick(int clicked, int* sortColumn, BOOL* reverse);

}  // namespace larkon
