#include "larkon/inspect/handlerules.h"

#include <cwchar>

#include "resources/larkon_ids.h"

namespace larkon {

const UINT kHandleTypeIcons[kHandleTypeImages] = {
    IDI_PROP_HANDLES, IDI_PROP_MEMORY, IDI_PROP_THREADS,  IDI_PROP_GENERAL, IDI_HT_KEY,      IDI_PROP_HANDLES,
    IDI_HT_DIRECTORY, IDI_PROP_EXITED, IDI_HT_TOKEN,      IDI_HT_SECTION,   IDI_PROP_NETWORK};

int HandleTypeImage(const wchar_t* type) {
  static const struct {
    const wchar_t* type;
    int image;
  } kTypes[] = {{L"File", 1},  {L"IoCompletion", 1}, {L"Thread", 2}, {L"Process", 3}, {L"Key", 4},    {L"Mutant", 5},
                {L"Directory", 6}, {L"Event", 7},    {L"Token", 8},  {L"Section", 9}, {L"Port", 10}};
  if (!type) return 0;
  for (const auto& t : kTypes)
    if (wcscmp(type, t.type) == 0) return t.image;
  return 0;
}

namespace {

template <typename Keep>
std::vector<HANDLEROW> Rows(const kinetra::_HANDLELIST& list, const wchar_t* unknownType, Keep keep) {
  std::vector<HANDLEROW> rows;
  const DWORD n = list.GetHandleCount();
  rows.reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    const kinetra::_HANDLEOBJECT* o = list.GetHandlePtr(i);
    if (!o || !keep(*o)) continue;
    const wchar_t* type = o->GetObjectTypeStr();
    rows.push_back({o->GetRemoteHandle(), HandleTypeImage(type), type[0] ? type : unknownType, o->GetObjectPrintStr()});
  }
  return rows;
}

}  // namespace

std::vector<HANDLEROW> HandlesPageRows(const kinetra::_HANDLELIST& list, BOOL showUnnamed, const wchar_t* unknownType) {
  return Rows(list, unknownType,
              [showUnnamed](const kinetra::_HANDLEOBJECT& o) { return showUnnamed || o.GetObjectPrintStr()[0] != 0; });
}

std::vector<HANDLEROW> FilesPageRows(const kinetra::_HANDLELIST& list) {
  return Rows(list, L"", [](const kinetra::_HANDLEOBJECT& o) { return o.IsDosFile() != FALSE; });
}

std::vector<HANDLEROW> WindowRows(const kinetra::_HANDLELIST& list, const wchar_t* unknownType) {
  return Rows(list, unknownType, [](const kinetra::_HANDLEOBJECT&) { return true; });
}

BOOL OrderBroken(const std::vector<const wchar_t*>& column) {
  for (size_t i = 1; i < column.size(); ++i)
    if (CompareStringW(LOCALE_USER_DEFAULT, 0, column[i - 1], -1, column[i], -1) == CSTR_GREATER_THAN) return TRUE;
  return FALSE;
}

}  // namespace larkon
