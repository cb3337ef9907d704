// The figure texts both monitors write into their windows: each is the text of
// one static control, collected first so tests can read them without a window.
#pragma once

#include <windows.h>

namespace monitor {

struct FIGURETEXT {
  int id;
  wchar_t text[64];
};

// Collects formatted figure texts into the caller's array; those beyond its
// capacity are left out.
class FIGURELIST {
 public:
  FIGURELIST(FIGURETEXT* out, int capacity) : out_(out), capacity_(capacity) {}
  // The text of control `id`, formatted by the bounded formatter.
  void Put(int id, const wchar_t* fmt, ...);
  // How many were written.
  int Count() const { return n_; }

 private:
  FIGURETEXT* out_;
  int capacity_;
  int n_ = 0;
};

// Writes the texts into the controls of `window`.
void WriteFigures(HWND window, const FIGURETEXT* texts, int count);

// A size or rate for a graph register: saturated at the top of 32 bits.
inline DWORD Saturate32(ULONGLONG v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(v); }

}  // namespace monitor
