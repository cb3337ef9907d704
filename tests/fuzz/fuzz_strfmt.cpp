// Target "strfmt": the bounded formatter over foreign text - narrow text
// converted by %S and %hs (and %C), wide text cut by a precision, and the bounded
// copy. An input is a header (mode, output capacity, width) and the text, which
// is the input's tail and so ends right before a no-access page: a text without
// a terminator is only ever read through a precision or a length that holds it.
#include <windows.h>

#include <cstring>
#include <string>

#include "quarl/base/strfmt.h"
#include "tests/fuzz/fuzz.h"

namespace {

constexpr size_t kHeader = 4;

void Run(const BYTE* data, size_t size) {
  if (size < kHeader) return;
  const BYTE mode = data[0];
  const size_t cch = 1 + (size_t(data[1]) | size_t(data[2] & 1) << 8);  // 1..512
  const int width = int(data[3]) - 64;                                   // negative: left-justified
  const char* text = reinterpret_cast<const char*>(data + kHeader);
  const int len = int(size - kHeader);
  const bool terminated = memchr(text, 0, size_t(len)) != nullptr;
  // The wide text is the tail's last whole characters.
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(data + size - (size_t(len) / 2) * 2);
  const int wideLen = len / 2;
  const bool wideTerminated = wmemchr(wide, 0, size_t(wideLen)) != nullptr;

  wchar_t* out = fuzz::GuardText(cch);
  bool ran = true;
  switch (mode % 10) {
    case 0: quarl::FormatW(out, cch, L"%.*S", len, text); break;
    case 1: quarl::FormatW(out, cch, L"%*.*hs", width, len, text); break;
    case 2: quarl::FormatW(out, cch, L"[%-*.*S|%d]", width, len, text, len); break;
    case 3:
      // Without a precision the text must carry its terminator.
      if (terminated)
        quarl::FormatW(out, cch, L"%S", text);
      else
        ran = false;
      break;
    case 4:
      if (len > 0)
        quarl::FormatW(out, cch, L"%C%hc%*C", text[0], text[len - 1], width, text[len / 2]);
      else
        ran = false;
      break;
    case 5: quarl::FormatW(out, cch, L"%.*s", wideLen, wide); break;
    case 6: quarl::FormatW(out, cch, L"%*.*ls|%.*ws", width, wideLen, wide, wideLen / 2, wide); break;
    case 7:
      if (wideTerminated)
        quarl::FormatW(out, cch, L"%s", wide);
      else
        ran = false;
      break;
    case 8: quarl::CopyNW(out, cch, wide, size_t(wideLen)); break;
    default: quarl::FormatW(out, cch, L"%.*S %I64x %.*s", len / 2, text, ULONGLONG(size), wideLen / 2, wide); break;
  }
  if (ran) fuzz::RequireTerminated(out, cch, "formatted text unterminated within its capacity");
  fuzz::GuardFree(out);
}

void Fields(const BYTE*, size_t size, std::vector<fuzz::Field>* out) {
  for (size_t i = 0; i < kHeader && i < size; ++i) out->push_back({i, 1});
}

fuzz::Bytes Make(BYTE mode, size_t cch, int width, const char* text, size_t bytes) {
  fuzz::Bytes b = {mode, BYTE((cch - 1) & 0xFF), BYTE((cch - 1) >> 8), BYTE(width + 64)};
  for (size_t i = 0; i < bytes; ++i) b.push_back(BYTE(text[i]));
  return b;
}

void Seeds(std::vector<fuzz::Bytes>* out) {
  const char name[] = "probe.exe";
  const char utf8[] = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
  std::string long300(300, 'n');
  for (BYTE mode = 0; mode < 10; ++mode) {
    out->push_back(Make(mode, 64, 0, name, sizeof name - 1));    // no terminator
    out->push_back(Make(mode, 64, 12, name, sizeof name));       // with it
    out->push_back(Make(mode, 5, -12, name, sizeof name - 1));   // cut
    out->push_back(Make(mode, 32, 0, utf8, sizeof utf8 - 1));
    out->push_back(Make(mode, 512, 40, long300.data(), long300.size()));
  }
  out->push_back(Make(0, 1, 0, "", 0));
}

const fuzz::Target kTarget = {"strfmt", 4096, nullptr, nullptr, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
