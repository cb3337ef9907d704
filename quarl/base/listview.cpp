#include "quarl/base/listview.h"

#include <commctrl.h>

namespace quarl::base {

int ListViewAddColumn(HWND listView, int index, const wchar_t* text, int width, int format) {
  LVCOLUMNW col = {};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  col.fmt = format;
  col.cx = width;
  col.pszText = const_cast<wchar_t*>(text);
  return int(SendMessageW(listView, LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&col)));
}

LPARAM ListViewGetItemParam(HWND listView, int item) {
  if (item == -1) return -1;
  LVITEMW li = {};
  li.mask = LVIF_PARAM | LVIF_INDENT;
  li.iItem = item;
  if (!SendMessageW(listView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&li))) return 0;
  return li.lParam;
}

}  // namespace quarl::base
