// The fuzzing driver: mutates a small corpus per target (crafted inputs made in
// code and the files under tests/fixtures/fuzz/<target>/) for a given time or
// number of inputs, and keeps an input that faults as a file.
//
//   lk_fuzz [--target a,b] [--seconds N] [--count N] [--seed N]
//           [--corpus DIR] [--crashes DIR] [--replay FILE] [--list]
//
// --seconds and --count bound each target (the first one reached ends it); the
// corpus inputs run first, unchanged. --replay runs one file through the named
// target once. One "name: value" line per figure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarl/base/strfmt.h"
#include "tests/fuzz/fuzz.h"

namespace fuzz {
namespace {

std::vector<const Target*>& Registry() {
  static std::vector<const Target*> targets;
  return targets;
}

// ---- the input being run, for the crash file ------------------------------------

const Target* g_target = nullptr;
const Bytes* g_input = nullptr;
wchar_t g_crashDir[MAX_PATH] = L"fuzz-crashes";
unsigned long long g_seed = 1;
unsigned long long g_index = 0;
HMODULE g_ownModules[8];

void Print(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(strlen(text)), &written, nullptr);
}

// Writes the input as <crashes>/<target>-<bits>-<seed>-<index>.bin, without the heap.
void KeepInput(const char* what) {
  char line[1024];
  snprintf(line, sizeof line, "crash: %s: %s (input %llu of seed %llu, %u bytes)\n", g_target ? g_target->name : "?",
           what, g_index, g_seed, g_input ? unsigned(g_input->size()) : 0u);
  Print(line);
  if (!g_target || !g_input) return;
  CreateDirectoryW(g_crashDir, nullptr);
  wchar_t path[MAX_PATH + 100];
  quarl::FormatW(path, MAX_PATH + 100, L"%s\\%hs-%d-%I64u-%I64u.bin", g_crashDir, g_target->name,
                 int(sizeof(void*) * 8), g_seed, g_index);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written;
    if (!g_input->empty()) WriteFile(f, g_input->data(), DWORD(g_input->size()), &written, nullptr);
    CloseHandle(f);
    snprintf(line, sizeof line, "crash file: %ls\n", path);
    Print(line);
  }
}

[[noreturn]] void EndAsCrash(const char* what, UINT code) {
  // A fault during the clean-up below ends the process at once.
  static volatile LONG ending = 0;
  if (InterlockedExchange(&ending, 1)) TerminateProcess(GetCurrentProcess(), code);
  KeepInput(what);
  char line[128];
  snprintf(line, sizeof line, "%s crashes: 1\ncrashes: 1\n", g_target ? g_target->name : "?");
  Print(line);
  // The target's own clean-up (its registry keys), as far as it still works.
  if (g_target && g_target->tearDown) g_target->tearDown();
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

bool IsFatal(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case 0xC0000374:  // heap corruption
    case 0xC0000409:  // stack buffer overrun, fail-fast
      return true;
  }
  return false;
}

bool InOwnModule(const void* address) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &m))
    return false;
  for (HMODULE own : g_ownModules)
    if (own && own == m) return true;
  return false;
}

void Describe(EXCEPTION_POINTERS* e, char* out, size_t cb) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  wchar_t module[MAX_PATH] = L"?";
  HMODULE m = nullptr;
  ULONG_PTR offset = 0;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(r->ExceptionAddress), &m)) {
    GetModuleFileNameW(m, module, MAX_PATH);
    offset = ULONG_PTR(r->ExceptionAddress) - ULONG_PTR(m);
  }
  const wchar_t* file = wcsrchr(module, L'\\');
  file = file ? file + 1 : module;
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
    ULONG_PTR at = r->ExceptionInformation[1];
    int guard = testutil::GuardPageOf(at);
    const char* kind = r->ExceptionInformation[0] == 1 ? "writing" : r->ExceptionInformation[0] == 8 ? "executing" : "reading";
    const char* where = guard > 0 ? "the no-access page after an input" : guard < 0 ? "the no-access page before an input"
                                                                            : "memory outside the inputs";
    snprintf(out, cb, "access violation %s %p (%s) at %ls+0x%lx", kind, reinterpret_cast<void*>(at), where, file,
             static_cast<unsigned long>(offset));
  } else {
    snprintf(out, cb, "exception 0x%08lx at %ls+0x%lx", static_cast<unsigned long>(r->ExceptionCode), file,
             static_cast<unsigned long>(offset));
  }
}

// First chance: a fault in a guard page, or any fatal fault in our own code
// (which has no handlers of its own), ends the run at once. Other first-chance
// faults may be the system's own business (it catches some itself); when nobody
// catches them, the unhandled-exception filter below ends the run.
LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (!IsFatal(r->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  bool guardHit = r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
                  testutil::GuardPageOf(r->ExceptionInformation[1]) != 0;
  if (!guardHit && !InOwnModule(r->ExceptionAddress)) return EXCEPTION_CONTINUE_SEARCH;
  char what[512];
  Describe(e, what, sizeof what);
  EndAsCrash(what, 3);
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* e) {
  char what[512];
  Describe(e, what, sizeof what);
  EndAsCrash(what, 3);
}

struct Reach {
  const char* what;
  unsigned long long count;
};
Reach g_reached[16];

// ---- deterministic choices -----------------------------------------------------

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }
};

uint64_t HashName(const char* name, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ seed;
  for (; *name; ++name) h = (h ^ BYTE(*name)) * 1099511628211ull;
  return h;
}

// ---- mutations -----------------------------------------------------------------

void SetValue(Bytes& in, size_t offset, size_t width, uint64_t v) {
  for (size_t i = 0; i < width && offset + i < in.size(); ++i) in[offset + i] = BYTE(v >> (8 * i));
}

uint64_t FieldValue(Rng& rng, const Bytes& in, const Field& f) {
  const uint64_t size = in.size();
  const uint64_t v = Peek(in.data(), in.size(), f.offset, f.width);
  const uint64_t toEnd = size - f.offset;
  const uint64_t choices[] = {0,
                              1,
                              2,
                              4,
                              8,
                              0x7F,
                              0x80,
                              0xFF,
                              0x100,
                              0x7FFF,
                              0x8000,
                              0xFFFE,
                              0xFFFF,
                              0x10000,
                              0x7FFFFFFF,
                              0x80000000,
                              0xFFFFFFFE,
                              0xFFFFFFFF,
                              0x8000000000000000ull,
                              ~0ull,
                              size,
                              size - 1,
                              size - 2,
                              size + 1,
                              size + 2,
                              size / 2,
                              toEnd,
                              toEnd - 1,
                              toEnd - 2,
                              toEnd + 1,
                              toEnd + 2,
                              v + 1,
                              v - 1,
                              v + 2,
                              v - 2,
                              v * 2,
                              v + size,
                              uint64_t(0) - v};
  return choices[rng.Below(sizeof choices / sizeof *choices)];
}

void MutateOnce(Rng& rng, Bytes& in, const std::vector<Bytes>& corpus, const Target& t) {
  static const BYTE kBytes[] = {0, 1, 2, 0x20, 0x2F, 0x30, 0x39, 0x3F, 0x5C, 0x7F, 0x80, 0x81, 0xC0, 0xE0, 0xEF, 0xFE, 0xFF};
  static const uint32_t kWords[] = {0, 1, 2, 4, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const size_t op = rng.Below(12);
  if (op <= 2 && t.fields) {
    std::vector<Field> fields;
    t.fields(in.data(), in.size(), &fields);
    if (!fields.empty()) {
      const Field& f = fields[rng.Below(fields.size())];
      SetValue(in, f.offset, f.width, FieldValue(rng, in, f));
      return;
    }
  }
  switch (in.empty() ? 6 : op) {
    case 0:
    case 3:  // bit flip
      in[rng.Below(in.size())] ^= BYTE(1u << rng.Below(8));
      break;
    case 1:
    case 4:  // an interesting byte
      in[rng.Below(in.size())] = kBytes[rng.Below(sizeof kBytes)];
      break;
    case 2:
    case 5: {  // an interesting word or double word anywhere
      size_t width = rng.Below(2) ? 4 : 2;
      SetValue(in, rng.Below(in.size()), width, kWords[rng.Below(sizeof kWords / sizeof *kWords)]);
      break;
    }
    case 6: {  // insert bytes (random or a repeated byte)
      if (in.size() >= t.maxSize) break;
      size_t n = 1 + rng.Below(rng.Below(4) ? 8 : 64);
      if (n > t.maxSize - in.size()) n = t.maxSize - in.size();
      size_t at = rng.Below(in.size() + 1);
      Bytes add(n);
      BYTE fill = BYTE(rng.Next());
      bool same = rng.Below(2);
      for (BYTE& b : add) b = same ? fill : BYTE(rng.Next());
      in.insert(in.begin() + ptrdiff_t(at), add.begin(), add.end());
      break;
    }
    case 7: {  // delete a range
      size_t at = rng.Below(in.size());
      size_t n = 1 + rng.Below(rng.Below(4) ? 8 : in.size() - at);
      if (n > in.size() - at) n = in.size() - at;
      in.erase(in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + n));
      break;
    }
    case 8: {  // cut the end off, or one byte of it
      size_t keep = rng.Below(2) ? in.size() - 1 : rng.Below(in.size());
      in.resize(keep);
      break;
    }
    case 9: {  // splice: this input's start with another's end
      const Bytes& other = corpus[rng.Below(corpus.size())];
      size_t at = rng.Below(in.size() + 1);
      size_t from = rng.Below(other.size() + 1);
      in.resize(at);
      in.insert(in.end(), other.begin() + ptrdiff_t(from), other.end());
      if (in.size() > t.maxSize) in.resize(t.maxSize);
      break;
    }
    case 10: {  // copy a range over another place of the input
      size_t from = rng.Below(in.size());
      size_t to = rng.Below(in.size());
      size_t n = 1 + rng.Below(16);
      for (size_t i = 0; i < n && from + i < in.size() && to + i < in.size(); ++i) in[to + i] = in[from + i];
      break;
    }
    default: {  // random bytes
      size_t at = rng.Below(in.size());
      size_t n = 1 + rng.Below(4);
      for (size_t i = 0; i < n && at + i < in.size(); ++i) in[at + i] = BYTE(rng.Next());
      break;
    }
  }
}

// ---- corpus --------------------------------------------------------------------

bool ReadWhole(const std::wstring& path, Bytes* out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart < 16 * 1024 * 1024;
  if (ok) {
    out->resize(size_t(size.QuadPart));
    DWORD got = 0;
    ok = out->empty() || (ReadFile(f, out->data(), DWORD(out->size()), &got, nullptr) && got == out->size());
  }
  CloseHandle(f);
  return ok;
}

// The files of a folder in name order (so that a run is the same everywhere).
void LoadFolder(const std::wstring& dir, std::vector<Bytes>* out, size_t* files) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  for (const std::wstring& n : names) {
    Bytes b;
    if (ReadWhole(dir + L"\\" + n, &b)) {
      out->push_back(std::move(b));
      ++*files;
    }
  }
}

// ---- running ---------------------------------------------------------------------

struct Options {
  std::vector<std::string> targets;
  double seconds = 0;
  unsigned long long count = 0;
  unsigned long long seed = 1;
  std::wstring corpus;
  std::wstring replay;
  bool list = false;
};

void RunOne(const Target& t, const Bytes& in) {
  g_input = &in;
  BYTE* copy = GuardCopy(in.data(), in.size());
  t.run(copy, in.size());
  GuardFree(copy);
  ++g_index;
}

double NowSeconds() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(f.QuadPart);
}

unsigned long long RunTarget(const Target& t, const Options& o) {
  std::vector<Bytes> corpus;
  if (t.seeds) t.seeds(&corpus);
  size_t generated = corpus.size(), files = 0;
  if (!o.corpus.empty()) {
    std::wstring dir = o.corpus + L"\\" + std::wstring(t.name, t.name + strlen(t.name));
    LoadFolder(dir, &corpus, &files);
    LoadFolder(dir + (sizeof(void*) == 8 ? L"\\64" : L"\\32"), &corpus, &files);
  }
  for (Bytes& b : corpus)
    if (b.size() > t.maxSize) b.resize(t.maxSize);
  if (corpus.empty()) corpus.emplace_back();

  g_target = &t;
  g_index = 0;
  if (t.setUp) t.setUp();
  const double start = NowSeconds();
  for (const Bytes& b : corpus) RunOne(t, b);

  Rng rng(HashName(t.name, o.seed));
  std::vector<Bytes> recent;
  size_t next = 0;
  unsigned long long mutated = 0;
  for (;;) {
    if (o.count && mutated >= o.count) break;
    if (o.seconds > 0 && (mutated & 15) == 0 && NowSeconds() - start >= o.seconds) break;
    if (!o.count && o.seconds <= 0) break;
    Bytes in = (!recent.empty() && rng.Below(4) == 0) ? recent[rng.Below(recent.size())]
                                                      : corpus[rng.Below(corpus.size())];
    size_t n = 1 + rng.Below(rng.Below(2) ? 2 : 8);
    for (size_t k = 0; k < n; ++k) MutateOnce(rng, in, corpus, t);
    if (in.size() > t.maxSize) in.resize(t.maxSize);
    RunOne(t, in);
    ++mutated;
    if (recent.size() < 16)
      recent.push_back(std::move(in));
    else
      recent[next++ % 16] = std::move(in);
  }
  const double took = NowSeconds() - start;
  if (t.tearDown) t.tearDown();
  g_target = nullptr;
  g_input = nullptr;

  std::printf("%s corpus: %zu (%zu made in code, %zu files)\n", t.name, corpus.size(), generated, files);
  std::printf("%s inputs: %llu\n", t.name, static_cast<unsigned long long>(corpus.size()) + mutated);
  std::printf("%s seconds: %.1f\n", t.name, took);
  std::printf("%s inputs per second: %.0f\n", t.name, took > 0 ? double(corpus.size() + mutated) / took : 0.0);
  for (Reach& r : g_reached) {
    if (!r.what) break;
    std::printf("%s %s: %llu\n", t.name, r.what, r.count);
    r = {};
  }
  std::printf("%s crashes: 0\n", t.name);
  return corpus.size() + mutated;
}

bool Selected(const Options& o, const Target& t) {
  if (o.targets.empty()) return true;
  for (const std::string& n : o.targets)
    if (n == t.name) return true;
  return false;
}

bool ParseOptions(int argc, wchar_t** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    const wchar_t* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == L"--list") {
      o->list = true;
    } else if (a == L"--target" && v) {
      std::wstring list = argv[++i];
      size_t p = 0;
      while (p <= list.size()) {
        size_t c = list.find(L',', p);
        if (c == std::wstring::npos) c = list.size();
        if (c > p) o->targets.emplace_back(list.begin() + ptrdiff_t(p), list.begin() + ptrdiff_t(c));
        p = c + 1;
      }
    } else if (a == L"--seconds" && v) {
      o->seconds = _wtof(argv[++i]);
    } else if (a == L"--count" && v) {
      o->count = _wcstoui64(argv[++i], nullptr, 10);
    } else if (a == L"--seed" && v) {
      o->seed = _wcstoui64(argv[++i], nullptr, 10);
    } else if (a == L"--corpus" && v) {
      o->corpus = argv[++i];
    } else if (a == L"--crashes" && v) {
      lstrcpynW(g_crashDir, argv[++i], MAX_PATH);
    } else if (a == L"--replay" && v) {
      o->replay = argv[++i];
    } else {
      std::fprintf(stderr, "unknown option: %ls\n", a.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Kept in name order, whatever order the files were linked in.
Registration::Registration(const Target* target) {
  auto& all = Registry();
  auto at = std::find_if(all.begin(), all.end(), [&](const Target* t) { return strcmp(t->name, target->name) > 0; });
  all.insert(at, target);
}
const std::vector<const Target*>& Targets() { return Registry(); }

BYTE* GuardCopy(const BYTE* data, size_t size) {
  BYTE* p = static_cast<BYTE*>(GuardAlloc(size));
  if (!p) Fail("no memory for an input");
  if (size) memcpy(p, data, size);
  return p;
}

wchar_t* GuardText(size_t cch) {
  auto* p = static_cast<wchar_t*>(GuardAlloc(cch * sizeof(wchar_t)));
  if (!p) Fail("no memory for a text buffer");
  for (size_t i = 0; i < cch; ++i) p[i] = L'\xFFFF';
  return p;
}

void Reached(const char* what) {
  for (Reach& r : g_reached) {
    if (r.what && strcmp(r.what, what) != 0) continue;
    r.what = what;
    ++r.count;
    return;
  }
}

void Fail(const char* what) {
  char line[512];
  snprintf(line, sizeof line, "contract broken: %s", what);
  EndAsCrash(line, 4);
}

void RequireTerminated(const wchar_t* text, size_t cch, const char* what) {
  for (size_t i = 0; i < cch; ++i)
    if (text[i] == 0) return;
  Fail(what);
}

}  // namespace fuzz

int wmain(int argc, wchar_t** argv) {
  using namespace fuzz;
  setvbuf(stdout, nullptr, _IONBF, 0);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  if (o.list) {
    for (const Target* t : Targets()) std::printf("%s\n", t->name);
    return 0;
  }
  g_seed = o.seed;
  int n = 0;
  g_ownModules[n++] = GetModuleHandleW(nullptr);
  for (const wchar_t* dll : {L"kinetra.dll", L"kinetra64.dll", L"quarl86.dll", L"quarl64.dll", L"dovrak86.dll",
                             L"dovrak64.dll"})
    if (HMODULE m = GetModuleHandleW(dll)) g_ownModules[n++] = m;
  AddVectoredExceptionHandler(1, OnException);
  SetUnhandledExceptionFilter(OnUnhandled);

  if (!o.replay.empty()) {
    if (o.targets.size() != 1) {
      std::fprintf(stderr, "--replay needs one --target\n");
      return 2;
    }
    Bytes in;
    if (!ReadWhole(o.replay, &in)) {
      std::fprintf(stderr, "cannot read %ls\n", o.replay.c_str());
      return 2;
    }
    for (const Target* t : Targets()) {
      if (!Selected(o, *t)) continue;
      g_target = t;
      if (t->setUp) t->setUp();
      RunOne(*t, in);
      if (t->tearDown) t->tearDown();
      std::printf("%s replayed: %zu bytes\ncrashes: 0\n", t->name, in.size());
      return 0;
    }
    std::fprintf(stderr, "no such target\n");
    return 2;
  }

  std::printf("bits: %d\nseed: %llu\n", int(sizeof(void*) * 8), o.seed);
  unsigned long long total = 0;
  int ran = 0;
  for (const Target* t : Targets()) {
    if (!Selected(o, *t)) continue;
    total += RunTarget(*t, o);
    ++ran;
  }
  if (ran == 0) {
    std::fprintf(stderr, "no such target\n");
    return 2;
  }
  std::printf("targets: %d\ninputs: %llu\ncrashes: 0\n", ran, total);
  return 0;
}
