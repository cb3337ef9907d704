// The rules of the handle views that need no window: the type pictures, the
// rows each view shows for a listing, and when a list's order is broken.
#pragma once

#include <windows.h>

#include <vector>

#include "kinetra/handlelist.h"

namespace larkon {

constexpr int kHandleTypeImages = 11;
// The icon of each type picture, in image-list order.
extern const UINT kHandleTypeIcons[kHandleTypeImages];
// The picture of an object type (names compared exactly); 0 for any other.
int HandleTypeImage(const wchar_t* type);

// One row a view wants. The texts point into the listing: valid until it is
// queried again.
struct HANDLEROW {
  HANDLE value;
  int image;
  const wchar_t* type;  // the type text, or the "unknown" text when empty
  const wchar_t* name;  // the printable name
};

// The Handles page: every handle when unnamed ones are shown, otherwise those
// with a printable name.
std::vector<HANDLEROW> HandlesPageRows(const kinetra::_HANDLELIST& list, BOOL showUnnamed, const wchar_t* unknownType);
// The Files page: the handles of files with a drive path.
std::vector<HANDLEROW> FilesPageRows(const kinetra::_HANDLELIST& list);
// The handle list window: every handle.
std::vector<HANDLEROW> WindowRows(const kinetra::_HANDLELIST& list, const wchar_t* unknownType);

// Whether two neighbours of the column are out of ascending order by the
// locale's comparison.
BOOL OrderBroken(const std::vector<const wchar_t*>& column);

}  // namespace larkon
