#include "larkon/inspect/propertyrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

std::vector<ENVVARIABLE> ParseEnvironmentBlock(const void* block, size_t bytes) {
  std::vector<ENVVARIABLE> vars;
  if (!block) return vars;
  // Only whole characters count: an odd last byte is half of one.
  const wchar_t* p = static_cast<const wchar_t*>(block);
  const wchar_t* end = p + bytes / sizeof(wchar_t);
  if (p < end && *p == 0) ++p;
  while (p < end && *p) {
    const wchar_t* start = p;
    while (p < end && *p) ++p;
    std::wstring entry(start, p);
    const size_t eq = entry.find(L'=');
    if (eq == std::wstring::npos)
      vars.push_back({entry, L""});
    else
      vars.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
    if (p < end) ++p;  // the entry's terminator
  }
  return vars;
}

void FormatStartTime(const SYSTEMTIME& created, const SYSTEMTIME& now, const STARTTIMETEXTS& texts, wchar_t* buf,
                     size_t cch) {
  if (created.wYear == 0 || created.wYear == 1601) {
    quarl::CopyW(buf, cch, texts.unknown);
    return;
  }
  wchar_t day[128];
  const BOOL sameMonth = created.wMonth == now.wMonth && created.wYear == now.wYear;
  if (sameMonth && created.wDay == now.wDay)
    quarl::CopyW(day, 128, texts.today);
  else if (sameMonth && created.wDay + 1 == now.wDay)
    quarl::CopyW(day, 128, texts.yesterday);
  else
    quarl::FormatW(day, 128, texts.dateFormat, int(created.wMonth), int(created.wDay), int(created.wYear));
  quarl::FormatW(buf, cch, L"%s, %.2d:%.2d:%.2d", day, int(created.wHour), int(created.wMinute),
                 int(created.wSecond));
}

BOOL IsPageListed(PROPERTYPAGE page, const PAGECONDITIONS& c) {
  switch (page) {
    case PROPERTYPAGE::VirtualMemory:
    case PROPERTYPAGE::Pagefaults:
    case PROPERTYPAGE::Handles:
    case PROPERTYPAGE::Files:
    case PROPERTYPAGE::Strings:
      return c.processOpened;
    case PROPERTYPAGE::Modules:
      return c.moduleSnapshot;
    case PROPERTYPAGE::Token:
      return c.tokenOpened;
    case PROPERTYPAGE::Count:
      return FALSE;
    default:
      return TRUE;
  }
}

}  // namespace larkon
