// Targets of the run dialog's readers.
//
// "runhistory": one value of the command history as the registry hands it over.
// An input is a name length (0..3), a value type and an output size, then the
// value's bytes, which end right before a no-access page; the text handed out
// must be terminated inside the output buffer (itself before a no-access page).
//
// "runsplit": the split of a typed command into program and arguments. An input
// is the command (UTF-16, terminated by the harness); the program must be
// terminated inside its buffer and the arguments must point into the command.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "larkon/shell/runrules.h"
#include "tests/fuzz/fuzz.h"

namespace {

void HistoryRun(const BYTE* data, size_t size) {
  if (size < 3) return;
  const DWORD nameChars = data[0] % 4;
  const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_MULTI_SZ};
  const DWORD type = types[data[1] % 4];
  const size_t cch = 1 + data[2] % 64;
  const wchar_t names[] = L"abc";
  wchar_t* out = fuzz::GuardText(cch);
  if (!out) fuzz::Fail("no output buffer");
  if (larkon::HistoryEntryText(names, nameChars, type, data + 3, DWORD(size - 3), out, cch)) {
    fuzz::RequireTerminated(out, cch, "history text unterminated");
    if (!out[0]) fuzz::Fail("empty history text offered");
    fuzz::Reached("offered");
  }
  fuzz::GuardFree(out);
}

void HistorySeeds(std::vector<fuzz::Bytes>* out) {
  auto add = [out](BYTE name, BYTE type, BYTE cch, const wchar_t* text, size_t chars) {
    fuzz::Bytes b = {name, type, cch};
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    b.insert(b.end(), p, p + chars * sizeof(wchar_t));
    out->push_back(b);
  };
  add(1, 0, 63, L"notepad\\1", 9);
  add(1, 0, 3, L"notepad\\1", 10);
  add(1, 0, 63, L"\\1", 2);
  add(1, 0, 63, L"a", 1);
  add(2, 0, 63, L"cab", 3);
  add(0, 0, 0, L"x\\", 2);
}

BOOL FoundOnPath(const wchar_t* file) { return wcslen(file) % 3 == 0; }

void SplitRun(const BYTE* data, size_t size) {
  const size_t chars = size / sizeof(wchar_t);
  wchar_t* text = fuzz::GuardText(chars + 1);
  if (!text) fuzz::Fail("no command buffer");
  memcpy(text, data, chars * sizeof(wchar_t));
  text[chars] = 0;
  const size_t cch = 1 + (size ? data[0] % 40 : 0);
  wchar_t* file = fuzz::GuardText(cch);
  const wchar_t* parameters = nullptr;
  if (larkon::SplitRunCommand(text, FoundOnPath, file, cch, &parameters)) {
    fuzz::RequireTerminated(file, cch, "program unterminated");
    if (!parameters || parameters < text || parameters > text + chars) fuzz::Fail("arguments outside the command");
    if (!*parameters) fuzz::Fail("a split without arguments");
    fuzz::Reached("split");
  }
  fuzz::GuardFree(file);
  fuzz::GuardFree(text);
}

void SplitSeeds(std::vector<fuzz::Bytes>* out) {
  for (const wchar_t* t : {L"notepad x.txt", L"\"C:\\A B\\c.exe\" -x", L"abc def ghi", L"\"open", L"   x  y"}) {
    const BYTE* p = reinterpret_cast<const BYTE*>(t);
    out->push_back(fuzz::Bytes(p, p + wcslen(t) * sizeof(wchar_t)));
  }
}

const fuzz::Target kHistory = {"runhistory", 2100, nullptr, nullptr, HistorySeeds, nullptr, HistoryRun};
const fuzz::Registration kHistoryRegistered(&kHistory);
const fuzz::Target kSplit = {"runsplit", 1024, nullptr, nullptr, SplitSeeds, nullptr, SplitRun};
const fuzz::Registration kSplitRegistered(&kSplit);

}  // namespace
