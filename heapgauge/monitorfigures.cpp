#include "heapgauge/monitorfigures.h"

#include <cstdarg>

#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"

namespace monitor {

void FIGURELIST::Put(int id, const wchar_t* fmt, ...) {
  if (n_ >= capacity_) return;
  out_[n_].id = id;
  va_list ap;
  va_start(ap, fmt);
  quarl::VFormatW(out_[n_].text, sizeof out_[n_].text / sizeof out_[n_].text[0], fmt, ap);
  va_end(ap);
  ++n_;
}

void WriteFigures(HWND window, const FIGURETEXT* texts, int count) {
  for (int i = 0; i < count; ++i) quarl::SetDlgItemTextW(window, texts[i].id, texts[i].text);
}

}  // namespace monitor
