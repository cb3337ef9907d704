#include "larkon/inspect/pagefaultrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

namespace {

// Cell texts are at most this long (the list's own buffers).
constexpr size_t kCellChars = 512;

}  // namespace

void FormatPagefaultAddress(ULONGLONG ip, wchar_t* buf, size_t cch) {
  quarl::FormatW(buf, cch, L"0x%.8X%.8X", unsigned(ip >> 32), unsigned(DWORD(ip)));
}

void FormatPagefaultCount(DWORD count, wchar_t* buf, size_t cch) { quarl::FormatW(buf, cch, L"%u", count); }

bool LeadingNumber(const wchar_t* text, size_t cch, ULONGLONG* value) {
  if (!text || cch == 0 || text[0] < L'0' || text[0] > L'9') return false;
  ULONGLONG v = 0;
  for (size_t i = 0; i < cch && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    const unsigned digit = unsigned(text[i] - L'0');
    v = v > (~0ull - digit) / 10 ? ~0ull : v * 10 + digit;
  }
  *value = v;
  return true;
}

int ComparePagefaultTexts(const wchar_t* a, const wchar_t* b, BOOL reverse) {
  ULONGLONG na = 0, nb = 0;
  int result;
  if (LeadingNumber(a, kCellChars, &na) && LeadingNumber(b, kCellChars, &nb)) {
    result = na > nb ? -1 : na < nb ? 1 : 0;
  } else {
    const int r = CompareStringW(LOCALE_SYSTEM_DEFAULT, 0, a ? a : L"", -1, b ? b : L"", -1);
    result = r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
  }
  return reverse ? -result : result;
}

void ApplyPagefaultColumnClick(int clicked, int* sortColumn, BOOL* reverse) {
  if (clicked != 0 && clicked != 1) return;
  if (clicked == *sortColumn)
    *reverse = !*reverse;
  else
    *sortColumn = clicked;
}

}  // namespace larkon
