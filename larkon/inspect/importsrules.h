// What the Imports page shows of an import list, without windows: one item per
// module, in the table's order, each followed by its functions in name order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kinetra/imports.h"

namespace larkon {

// Images of the Imports tree.
enum IMPORTIMAGE : int { kImportImageModule = 0, kImportImageDelayed = 1, kImportImageFunction = 2 };

struct IMPORTTREEITEM {
  bool module;      // a top-level item; else a function under the last module
  int image;
  LPARAM data;
  std::wstring text;
};

// Item data: a module's index in the low 16 bits, all high 16 bits set; a
// function's index shifted left by 16, plus its module's index.
inline LPARAM ImportModuleData(DWORD module) { return LPARAM(0xFFFF0000u | (module & 0xFFFFu)); }
inline LPARAM ImportFunctionData(DWORD import, DWORD module) { return LPARAM(DWORD(import << 16) + module); }

// The tree's items in the order they are inserted.
std::vector<IMPORTTREEITEM> ImportTreeItems(kinetra::_IMPORTLIST& list);

}  // namespace larkon
