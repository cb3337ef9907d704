// The fuzzing harness of the readers of foreign bytes: what the driver and the
// targets share. Each target turns one input (a byte string) into the bytes a
// reader takes from the system, a file or another process, and runs the reader
// over them; every input lies at the very end of committed memory, with a
// no-access page after it (and one before the first page), so that a read one
// byte too far faults at once and the driver keeps the input as a file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/common/guardpage.h"

namespace fuzz {

using Bytes = std::vector<BYTE>;

// A record field of an input, which the mutator sets to boundary values (0, -1,
// the input's size and its neighbours, the field's own value give or take one).
struct Field {
  size_t offset;
  BYTE width;  // 1, 2, 4 or 8
};

struct Target {
  const char* name;
  // Longest input the mutator makes.
  size_t maxSize;
  // Once before the first and after the last input of the target (may be null).
  void (*setUp)();
  void (*tearDown)();
  // Crafted inputs generated in code (the committed files come on top).
  void (*seeds)(std::vector<Bytes>* out);
  // The record fields of an input (may be null).
  void (*fields)(const BYTE* data, size_t size, std::vector<Field>* out);
  // Runs the readers over one input, which ends right before a no-access page.
  // A broken promise of a reader's contract (a text left unterminated, an
  // answer outside its range) is reported through Fail.
  void (*run)(const BYTE* data, size_t size);
};

// Registered by each target's source file.
struct Registration {
  explicit Registration(const Target* target);
};
const std::vector<const Target*>& Targets();

// Memory that ends right before a no-access page (tests/common/guardpage.h).
using testutil::GuardAlloc;
using testutil::GuardFree;
// A copy of the bytes that ends right before a no-access page.
BYTE* GuardCopy(const BYTE* data, size_t size);
// A wide-text buffer of cch characters that ends right before a no-access page.
wchar_t* GuardText(size_t cch);

// Ends the run as a crash: the current input is kept as a file, the reason
// printed, the process exits with a non-zero code.
[[noreturn]] void Fail(const char* what);
// Checks that the text is terminated within cch characters.
void RequireTerminated(const wchar_t* text, size_t cch, const char* what);

// Counts how often a target got somewhere (a record read, a text found), so a
// run shows that its inputs reach past the first checks. Printed per target.
void Reached(const char* what);

// A value taken from an input without going past it (little-endian, 0 beyond).
inline uint64_t Peek(const BYTE* data, size_t size, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width && offset + i < size; ++i) v |= uint64_t(data[offset + i]) << (8 * i);
  return v;
}

template <typename T>
void Append(Bytes* out, const T& value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  out->insert(out->end(), p, p + sizeof value);
}

// Reads every byte of a range the reader handed out, so that a range that does
// not lie in memory faults here.
inline BYTE Touch(const void* p, size_t bytes) {
  const volatile BYTE* b = static_cast<const volatile BYTE*>(p);
  BYTE sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum = BYTE(sum + b[i]);
  return sum;
}

}  // namespace fuzz
