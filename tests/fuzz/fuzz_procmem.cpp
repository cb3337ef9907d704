// Target "procmem": the readers of another process's parameters, command line
// and environment. An input is that process's memory as the readers see it: the
// environment block's leading part (the process block) at its start, and the
// rest mapped at a fixed "remote" address, so that the pointers in it are plain
// numbers. The readers are pointed at this process; the fake memory read serves
// the process block's address and the remote range from the input and fails
// everywhere else, the fake region query reports the remote range as one region.
// Texts the readers copy out come in buffers that end at a no-access page.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "kinetra/procmem.h"
#include "kinetra/testseams.h"
#include "tests/fuzz/fuzz.h"

namespace {

// The leading parts of the process block and of its parameters in this build's
// own layout (the documented records; only these fields are read).
struct RemoteString {
  USHORT Length;
  USHORT MaximumLength;
  ULONG_PTR Buffer;
};

struct RemotePeb {
  BYTE Flags[4];
  ULONG_PTR Mutant;
  ULONG_PTR ImageBaseAddress;
  ULONG_PTR Ldr;
  ULONG_PTR ProcessParameters;
};

struct RemoteParameters {
  ULONG MaximumLength;
  ULONG Length;
  ULONG Flags;
  ULONG DebugFlags;
  ULONG_PTR ConsoleHandle;
  ULONG ConsoleFlags;
  ULONG_PTR StandardInput;
  ULONG_PTR StandardOutput;
  ULONG_PTR StandardError;
  RemoteString CurrentDirectoryPath;
  ULONG_PTR CurrentDirectoryHandle;
  RemoteString DllPath;
  RemoteString ImagePathName;
  RemoteString CommandLine;
  ULONG_PTR Environment;
};
#ifdef _WIN64
static_assert(offsetof(RemotePeb, ProcessParameters) == 32);
static_assert(offsetof(RemoteParameters, CommandLine) == 0x70);
static_assert(offsetof(RemoteParameters, Environment) == 0x80);
#else
static_assert(offsetof(RemotePeb, ProcessParameters) == 16);
static_assert(offsetof(RemoteParameters, CommandLine) == 64);
static_assert(offsetof(RemoteParameters, Environment) == 72);
#endif

// Where the input is mapped in the pretended address space; an address no
// block of this process is at in either bitness.
constexpr ULONG_PTR kRemoteBase = 0x20000000;
constexpr ULONG kNormalized = 1;

const BYTE* g_in;
size_t g_size;
ULONG_PTR g_peb;
kinetra::KN_TEST_SEAMS g_saved;

// The input offset of a remote range, or false when it is not all there.
bool Map(ULONG_PTR address, SIZE_T bytes, size_t* offset) {
  for (ULONG_PTR base : {g_peb, kRemoteBase}) {
    ULONG_PTR at = address - base;
    if (address >= base && at < g_size && bytes <= g_size - at) {
      *offset = at;
      return true;
    }
  }
  return false;
}

BOOL WINAPI FakeRead(HANDLE, LPCVOID address, LPVOID out, SIZE_T bytes, SIZE_T* got) {
  if (got) *got = 0;
  size_t at;
  if (!Map(ULONG_PTR(address), bytes, &at)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (bytes) memcpy(out, g_in + at, bytes);
  if (got) *got = bytes;
  return TRUE;
}

SIZE_T WINAPI FakeQuery(HANDLE, LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T bytes) {
  ULONG_PTR a = ULONG_PTR(address);
  if (bytes < sizeof *info || a < kRemoteBase || a - kRemoteBase >= g_size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *info = {};
  info->BaseAddress = info->AllocationBase = reinterpret_cast<PVOID>(kRemoteBase);
  info->RegionSize = g_size;
  info->State = MEM_COMMIT;
  info->Protect = info->AllocationProtect = PAGE_READWRITE;
  info->Type = MEM_PRIVATE;
  return sizeof *info;
}

void SetUp() {
  using PFN_RtlGetCurrentPeb = PVOID(NTAPI*)();
  auto current = reinterpret_cast<PFN_RtlGetCurrentPeb>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
  g_peb = current ? ULONG_PTR(current()) : 0;
  g_saved = *kinetra::GetTestSeams();
  kinetra::GetTestSeams()->readMemory = FakeRead;
  kinetra::GetTestSeams()->queryMemory = FakeQuery;
  kinetra::GetTestSeams()->foreignAlloc = fuzz::GuardAlloc;
  kinetra::GetTestSeams()->foreignFree = fuzz::GuardFree;
}

void TearDown() { *kinetra::GetTestSeams() = g_saved; }

void CheckText(BOOL (*reader)(DWORD, wchar_t*, DWORD), DWORD bytes, const char* what) {
  void* block = fuzz::GuardAlloc(bytes);
  wchar_t* buf = static_cast<wchar_t*>(block);
  if (reader(GetCurrentProcessId(), buf, bytes)) {
    fuzz::RequireTerminated(buf, bytes / sizeof(wchar_t), what);
    fuzz::Reached("texts read");
  }
  fuzz::GuardFree(block);
}

void Run(const BYTE* data, size_t size) {
  g_in = data;
  g_size = size;
  kinetra::KN_PARAMETERS_VIEW view;
  BOOL found = kinetra::ReadProcessParameters(GetCurrentProcess(), &view);
  if (found) fuzz::Reached("parameters found");

  // The command line and image path into a buffer of a size that varies with
  // the input, and into one that just holds (or just misses) the text.
  const DWORD varied = DWORD(size % 203);
  CheckText(PDM_GetProcessCmdLine, varied, "command line unterminated");
  CheckText(PDM_GetProcessPathVMRead, varied, "image path unterminated");
  if (found) {
    CheckText(PDM_GetProcessCmdLine, DWORD(view.commandLineBytes) + sizeof(wchar_t), "command line unterminated");
    CheckText(PDM_GetProcessCmdLine, view.commandLineBytes, "command line unterminated");
    CheckText(PDM_GetProcessPathVMRead, DWORD(view.imagePathBytes) + sizeof(wchar_t), "image path unterminated");
  }

  // The environment's two calls: the measured size, then a buffer of exactly
  // that size, and one a byte short (refused).
  DWORD need = 0;
  if (PDM_GetProcessEnvironmentBlock(GetCurrentProcessId(), nullptr, &need)) {
    if (need == 0 || need > 8192) fuzz::Fail("environment size outside 1..8192");
    void* block = fuzz::GuardAlloc(need);
    DWORD have = need;
    if (PDM_GetProcessEnvironmentBlock(GetCurrentProcessId(), block, &have)) {
      fuzz::Touch(block, need);
      fuzz::Reached("environments read");
    }
    fuzz::GuardFree(block);
    block = fuzz::GuardAlloc(need - 1);
    have = need - 1;
    if (PDM_GetProcessEnvironmentBlock(GetCurrentProcessId(), block, &have))
      fuzz::Fail("environment read into a buffer smaller than its size");
    fuzz::GuardFree(block);
  }
}

void Fields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  const BYTE w = BYTE(sizeof(ULONG_PTR));
  out->push_back({offsetof(RemotePeb, ProcessParameters), w});
  ULONG_PTR params = ULONG_PTR(fuzz::Peek(data, size, offsetof(RemotePeb, ProcessParameters), w));
  size_t p = params - kRemoteBase;
  if (params < kRemoteBase || p >= size) return;
  out->push_back({p + offsetof(RemoteParameters, MaximumLength), 4});
  out->push_back({p + offsetof(RemoteParameters, Length), 4});
  out->push_back({p + offsetof(RemoteParameters, Flags), 4});
  for (size_t s : {offsetof(RemoteParameters, ImagePathName), offsetof(RemoteParameters, CommandLine)}) {
    out->push_back({p + s + offsetof(RemoteString, Length), 2});
    out->push_back({p + s + offsetof(RemoteString, MaximumLength), 2});
    out->push_back({p + s + offsetof(RemoteString, Buffer), w});
  }
  out->push_back({p + offsetof(RemoteParameters, Environment), w});
}

// ---- crafted memory ------------------------------------------------------------

struct Layout {
  const wchar_t* image;
  const wchar_t* command;
  const char16_t* environment;  // with its double terminator
  size_t environmentChars;
  bool textsAtEnd;  // the command line last, unterminated, ending the input
};

void PutString(fuzz::Bytes* b, size_t field, const wchar_t* text, bool terminate) {
  RemoteString s = {};
  s.Length = USHORT(wcslen(text) * sizeof(wchar_t));
  s.MaximumLength = USHORT(s.Length + sizeof(wchar_t));
  s.Buffer = kRemoteBase + b->size();
  memcpy(b->data() + field, &s, sizeof s);
  const BYTE* p = reinterpret_cast<const BYTE*>(text);
  b->insert(b->end(), p, p + s.Length + (terminate ? sizeof(wchar_t) : 0));
}

fuzz::Bytes Make(const Layout& l) {
  fuzz::Bytes b(sizeof(RemotePeb) + sizeof(RemoteParameters), 0);
  RemotePeb peb = {};
  peb.ProcessParameters = kRemoteBase + sizeof(RemotePeb);
  memcpy(b.data(), &peb, sizeof peb);
  RemoteParameters params = {};
  params.MaximumLength = params.Length = sizeof params;
  params.Flags = kNormalized;
  memcpy(b.data() + sizeof peb, &params, sizeof params);
  const size_t p = sizeof peb;
  PutString(&b, p + offsetof(RemoteParameters, ImagePathName), l.image, true);
  if (l.environment) {
    ULONG_PTR env = kRemoteBase + b.size();
    memcpy(b.data() + p + offsetof(RemoteParameters, Environment), &env, sizeof env);
    const BYTE* e = reinterpret_cast<const BYTE*>(l.environment);
    b.insert(b.end(), e, e + l.environmentChars * 2);
  }
  PutString(&b, p + offsetof(RemoteParameters, CommandLine), l.command, !l.textsAtEnd);
  return b;
}

void Seeds(std::vector<fuzz::Bytes>* out) {
  static const char16_t env[] = u"PATH=C:\\windows\0TEMP=C:\\temp\0LANG=C\0";
  const size_t envChars = sizeof env / sizeof *env;
  out->push_back(Make({L"C:\\tools\\probe.exe", L"\"C:\\tools\\probe.exe\" /fast", env, envChars, false}));
  out->push_back(Make({L"C:\\tools\\probe.exe", L"probe.exe --edge", env, envChars, true}));
  out->push_back(Make({L"", L"", nullptr, 0, false}));
  // The environment as the last thing in memory, its block ending the input.
  {
    fuzz::Bytes b = Make({L"C:\\p.exe", L"p", nullptr, 0, false});
    ULONG_PTR at = kRemoteBase + b.size();
    memcpy(b.data() + sizeof(RemotePeb) + offsetof(RemoteParameters, Environment), &at, sizeof at);
    const BYTE* e = reinterpret_cast<const BYTE*>(env);
    b.insert(b.end(), e, e + envChars * 2);
    out->push_back(b);
  }
  // A command line longer than any buffer here.
  std::wstring longLine(3000, L'a');
  out->push_back(Make({L"C:\\p.exe", longLine.c_str(), env, envChars, true}));
}

const fuzz::Target kTarget = {"procmem", 16384, SetUp, TearDown, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
