#include "kinetra/stackdump.h"

#include <cstring>
#include <new>

#include "kinetra/ntapi.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"

namespace {

constexpr DWORD kSymbolNameChars = 512;
// Deferred loads, source lines and 32-bit modules.
constexpr DWORD kWalkOptions = SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_INCLUDE_32BIT_MODULES;

const kinetra::KN_TEST_SEAMS& Seams() { return *kinetra::GetTestSeams(); }

const quarl::DBGHELP_ENTRIES& SymbolEngine() {
  const quarl::DBGHELP_ENTRIES* seam = Seams().symbolEngine;
  return seam ? *seam : quarl::GetDbgHelp();
}

const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

// Addresses as the 32-bit suite printed them, and in full where they need more
// than eight digits.
void FormatAddress(wchar_t* buf, size_t cch, const wchar_t* prefix, DWORD64 value) {
  if (value >> 32)
    quarl::FormatW(buf, cch, L"%s%I64X", prefix, value);
  else
    quarl::FormatW(buf, cch, L"%s%.8X", prefix, DWORD(value));
}

_SI_STACKFRAME* AllocateFrame() {
  auto seam = Seams().allocateStackFrame;
  void* memory = seam ? seam(sizeof(_SI_STACKFRAME)) : HeapAlloc(GetProcessHeap(), 0, sizeof(_SI_STACKFRAME));
  return memory ? new (memory) _SI_STACKFRAME : nullptr;
}

void FreeFrame(_SI_STACKFRAME* frame) {
  if (frame) HeapFree(GetProcessHeap(), 0, frame);
}

// What the walk records of one step while the thread is stopped; described
// only after the thread runs again.
struct RawFrame {
  DWORD64 pc;
  DWORD64 ret;
  DWORD64 frame;
  DWORD64 stack;
};

// The registers of the walked thread in the layout its machine type wants.
struct WalkContext {
  DWORD machine;
  bool wow64;
#ifdef _WIN64
  CONTEXT native;  // 16-byte aligned by its declaration
  WOW64_CONTEXT wow;
#else
  CONTEXT native;
#endif

  void* Record() {
#ifdef _WIN64
    if (wow64) return &wow;
#endif
    return &native;
  }

  bool Read(HANDLE thread) {
#ifdef _WIN64
    if (wow64) {
      ZeroMemory(&wow, sizeof wow);
      wow.ContextFlags = WOW64_CONTEXT_FULL;
      machine = IMAGE_FILE_MACHINE_I386;
      return Wow64GetThreadContext(thread, &wow) != 0;
    }
    ZeroMemory(&native, sizeof native);
    native.ContextFlags = CONTEXT_FULL;
    machine = IMAGE_FILE_MACHINE_AMD64;
#else
    ZeroMemory(&native, sizeof native);
    native.ContextFlags = CONTEXT_FULL;
    machine = IMAGE_FILE_MACHINE_I386;
#endif
    return GetThreadContext(thread, &native) != 0;
  }

  void Start(STACKFRAME64* f) const {
    ZeroMemory(f, sizeof *f);
#ifdef _WIN64
    if (wow64) {
      f->AddrPC.Offset = wow.Eip;
      f->AddrFrame.Offset = wow.Ebp;
      f->AddrStack.Offset = wow.Esp;
    } else {
      f->AddrPC.Offset = native.Rip;
      f->AddrFrame.Offset = native.Rbp;
      f->AddrStack.Offset = native.Rsp;
    }
#else
    f->AddrPC.Offset = native.Eip;
    f->AddrFrame.Offset = native.Ebp;
    f->AddrStack.Offset = native.Esp;
#endif
    f->AddrPC.Mode = f->AddrFrame.Mode = f->AddrStack.Mode = AddrModeFlat;
  }

  DWORD64 StackPointer() const {
#ifdef _WIN64
    return wow64 ? wow.Esp : native.Rsp;
#else
    return native.Esp;
#endif
  }
};

// A copy of the stack of a thread of this process, taken while it was
// suspended: [low, high) of its address space, at data.
struct StackCopy {
  const BYTE* data;
  DWORD64 low;
  DWORD64 high;
};

// The copy the current walk reads from; set and read only under the
// debug-help lock, which the walk holds throughout.
const StackCopy* g_stackCopy;

BOOL CALLBACK ReadWalkMemory(HANDLE process, DWORD64 base, PVOID buffer, DWORD size, LPDWORD read) {
  const StackCopy* copy = g_stackCopy;
  if (copy && base >= copy->low && base < copy->high && size <= copy->high - base) {
    memcpy(buffer, copy->data + (base - copy->low), size);
    if (read) *read = size;
    return TRUE;
  }
  SIZE_T got = 0;
  BOOL ok = base == ULONG_PTR(base) &&
            ReadProcessMemory(process, reinterpret_cast<LPCVOID>(ULONG_PTR(base)), buffer, size, &got);
  if (read) *read = ok ? DWORD(got) : 0;
  return ok;
}

// Reads a thread's stack bounds from its block (this process only).
bool StackBounds(const NT_TIB* tib, ULONG_PTR* low, ULONG_PTR* high) {
  NT_TIB copy;
  SIZE_T got = 0;
  if (!ReadProcessMemory(GetCurrentProcess(), tib, &copy, sizeof copy, &got) || got != sizeof copy) return false;
  *low = reinterpret_cast<ULONG_PTR>(copy.StackLimit);
  *high = reinterpret_cast<ULONG_PTR>(copy.StackBase);
  return *low < *high;
}

// Room for a copy of the whole stack of a thread of this process, made before
// the thread is stopped: nothing that may wait for a lock the thread holds (the
// heap's, the loader's) runs while it is.
struct OwnStack {
  const NT_TIB* tib = nullptr;
  BYTE* buffer = nullptr;
  ULONG_PTR reserveLow = 0;  // the buffer stands for [reserveLow, reserveHigh)
  ULONG_PTR reserveHigh = 0;

  ~OwnStack() {
    if (buffer) VirtualFree(buffer, 0, MEM_RELEASE);
  }

  bool Prepare(HANDLE thread) {
    auto query = kinetra::GetNtApi().NtQueryInformationThread;
    kinetra::KN_THREAD_BASIC_INFORMATION basic = {};
    if (!query || query(thread, kinetra::kThreadBasicInformation, &basic, sizeof basic, nullptr) !=
                      kinetra::kStatusSuccess) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    tib = static_cast<const NT_TIB*>(basic.TebBaseAddress);
    ULONG_PTR low = 0;
    MEMORY_BASIC_INFORMATION mbi = {};
    if (!tib || !StackBounds(tib, &low, &reserveHigh) ||
        !VirtualQuery(reinterpret_cast<LPCVOID>(reserveHigh - 1), &mbi, sizeof mbi)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    reserveLow = reinterpret_cast<ULONG_PTR>(mbi.AllocationBase);
    if (reserveLow >= reserveHigh) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    buffer = static_cast<BYTE*>(
        VirtualAlloc(nullptr, reserveHigh - reserveLow, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    return buffer != nullptr;
  }

  // While the thread is stopped: its live stack, from the stack pointer up.
  bool Copy(DWORD64 sp, StackCopy* out) {
    ULONG_PTR low = 0, high = 0;
    if (!StackBounds(tib, &low, &high) || high != reserveHigh || sp < reserveLow || sp >= high) {
      SetLastError(ERROR_INVALID_PARAMETER);  // running on a stack of its own making
      return false;
    }
    SIZE_T got = 0;
    const SIZE_T size = SIZE_T(high - sp);
    BYTE* at = buffer + (sp - reserveLow);
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(ULONG_PTR(sp)), at, size, &got) ||
        got != size)
      return false;
    out->data = at;
    out->low = sp;
    out->high = high;
    return true;
  }
};

bool IsThreadOfThisProcess(HANDLE process, HANDLE thread) {
  DWORD pid = GetProcessIdOfThread(thread);
  if (!pid) pid = GetProcessId(process);
  return pid == GetCurrentProcessId();
}

// Steps the walk; a step that moved neither the stack nor the frame address
// (a damaged stack can loop for ever) ends it, as does the room.
DWORD WalkSteps(const quarl::DBGHELP_ENTRIES& dh, HANDLE process, HANDLE thread, WalkContext& context,
                RawFrame* raw) {
  STACKFRAME64 frame;
  context.Start(&frame);
  DWORD n = 0;
  while (n < _SI_STACKDUMP::kMaxFrames &&
         dh.StackWalk64(context.machine, process, thread, &frame, context.Record(), ReadWalkMemory,
                        dh.SymFunctionTableAccess64, dh.SymGetModuleBase64, nullptr)) {
    if (n > 0 && frame.AddrStack.Offset <= raw[n - 1].stack && frame.AddrFrame.Offset <= raw[n - 1].frame) break;
    raw[n].pc = frame.AddrPC.Offset;
    raw[n].ret = frame.AddrReturn.Offset;
    raw[n].frame = frame.AddrFrame.Offset;
    raw[n].stack = frame.AddrStack.Offset;
    ++n;
  }
  return n;
}

}  // namespace

// ---- frame -----------------------------------------------------------------

BOOL _SI_STACKFRAME::Init() {
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  return TRUE;
}

BOOL _SI_STACKFRAME::LoadInfo(DWORD64 programCounter, DWORD64 returnAddress, const IMAGEHLP_SYMBOL64* symbol,
                              DWORD64 symbolDisplacement, const IMAGEHLP_MODULEW64* module,
                              const IMAGEHLP_LINE64* line, DWORD lineDisplacement) {
  Init();
  programCounter_ = programCounter;
  returnAddress_ = returnAddress;
  if (symbol) {
    // The name is the target's text: an argument, never a format, and read no
    // further than the record's room.
    char name[kSymbolNameChars + 1];
    const DWORD room = symbol->MaxNameLength < kSymbolNameChars ? symbol->MaxNameLength : kSymbolNameChars;
    DWORD n = 0;
    while (n < room && symbol->Name[n]) ++n;
    memcpy(name, symbol->Name, n);
    name[n] = 0;
    quarl::FormatW(symbolName_, kTextChars, L"%S", name);
    const quarl::DBGHELP_ENTRIES& dh = SymbolEngine();
    char undecorated[kSymbolNameChars];
    quarl::DbgHelpLock hold;
    undecorated[0] = 0;
    if (!dh.UnDecorateSymbolName || !dh.UnDecorateSymbolName(name, undecorated, kSymbolNameChars, UNDNAME_COMPLETE))
      quarl::CopyW(symbolDeclaration_, kTextChars, symbolName_);
    else
      quarl::FormatW(symbolDeclaration_, kTextChars, L"%.*S", int(kSymbolNameChars), undecorated);
    undecorated[0] = 0;
    if (!dh.UnDecorateSymbolName || !dh.UnDecorateSymbolName(name, undecorated, kSymbolNameChars, UNDNAME_NAME_ONLY))
      quarl::CopyW(symbolUndecorated_, kTextChars, symbolName_);
    else
      quarl::FormatW(symbolUndecorated_, kTextChars, L"%.*S", int(kSymbolNameChars), undecorated);
    symbolOffset_ = symbolDisplacement;
    symbolOK_ = TRUE;
  }
  if (module) {
    quarl::CopyNW(moduleImage_, kTextChars, module->ImageName, sizeof module->ImageName / sizeof(wchar_t));
    moduleBase_ = module->BaseOfImage;
    moduleOK_ = TRUE;
  }
  if (line) {
    quarl::FormatW(sourceFile_, kTextChars, L"%.*S", int(MAX_PATH), line->FileName ? line->FileName : "");
    sourceLine_ = line->LineNumber;
    sourceOffset_ = lineDisplacement;
    quarl::FormatW(sourceText_, kTextChars, L"%s(%u) + %u Bytes", sourceFile_, sourceLine_, sourceOffset_);
    sourceOK_ = TRUE;
  }
  if (moduleOK_ && symbolOK_) {
    quarl::FormatW(displayName_, kDisplayChars, L"%s!%s()", FileNamePart(moduleImage_), symbolUndecorated_);
    if (symbolOffset_) {
      wchar_t bytes[40];
      quarl::FormatW(bytes, 40, L" + %I64u Bytes", symbolOffset_);
      const size_t used = wcslen(displayName_);
      quarl::CopyW(displayName_ + used, kDisplayChars - used, bytes);
    }
  } else if (moduleOK_) {
    wchar_t prefix[kTextChars + 1];
    quarl::FormatW(prefix, kTextChars + 1, L"%s+", FileNamePart(moduleImage_));
    FormatAddress(displayName_, kDisplayChars, prefix, programCounter_ - moduleBase_);
  } else {
    FormatAddress(displayName_, kDisplayChars, L"0x", programCounter_);
  }
  return TRUE;
}

// ---- dump ------------------------------------------------------------------

_SI_STACKDUMP::_SI_STACKDUMP() {
  ZeroMemory(static_cast<void*>(this), sizeof *this);
}

_SI_STACKDUMP::~_SI_STACKDUMP() { Release(); }

_SI_STACKDUMP::_SI_STACKDUMP(const _SI_STACKDUMP& other) : _SI_STACKDUMP() { *this = other; }

_SI_STACKDUMP& _SI_STACKDUMP::operator=(const _SI_STACKDUMP& other) {
  if (this == &other) return *this;
  Release();
  for (DWORD i = 0; i < other.frameCount_ && i < kMaxFrames; ++i) {
    _SI_STACKFRAME* frame = other.frames_[i] ? AllocateFrame() : nullptr;
    if (!frame) break;
    *frame = *other.frames_[i];
    frames_[i] = frame;
    frameCount_ = i + 1;
  }
  process_ = other.process_;
  thread_ = other.thread_;
  memcpy(text_, other.text_, sizeof text_);
  workerError_ = other.workerError_;
  return *this;
}

BOOL _SI_STACKDUMP::Init() {
  Release();
  ZeroMemory(static_cast<void*>(this), sizeof *this);
  return TRUE;
}

void _SI_STACKDUMP::Delete() { Release(); }

void _SI_STACKDUMP::Release() {
  for (DWORD i = 0; i < kMaxFrames; ++i) {
    FreeFrame(frames_[i]);
    frames_[i] = nullptr;
  }
  frameCount_ = 0;
}

_SI_STACKFRAME _SI_STACKDUMP::GetFrame(DWORD index) const {
  _SI_STACKFRAME frame;
  if (index < frameCount_ && index < kMaxFrames && frames_[index]) frame = *frames_[index];
  return frame;
}

BOOL _SI_STACKDUMP::CreateStackDump(HANDLE process, HANDLE thread, const wchar_t* text) {
  process_ = process;
  thread_ = thread;
  quarl::CopyW(text_, kTextChars, text ? text : L"");
  workerError_ = ERROR_SUCCESS;
  HANDLE worker = CreateThread(nullptr, 0, StackDumpThread, this, 0, nullptr);
  if (!worker) return FALSE;
  WaitForSingleObject(worker, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeThread(worker, &code)) code = 0;
  CloseHandle(worker);
  if (!code) SetLastError(workerError_);
  return code != 0;
}

DWORD WINAPI _SI_STACKDUMP::StackDumpThread(LPVOID param) {
  auto self = static_cast<_SI_STACKDUMP*>(param);
  BOOL ok = self->StackDumpWk(self->process_, self->thread_, self->text_);
  self->workerError_ = ok ? ERROR_SUCCESS : GetLastError();
  return ok ? 1 : 0;
}

BOOL _SI_STACKDUMP::StackDumpWk(HANDLE process, HANDLE thread, const wchar_t*) {
  Release();
  const quarl::DBGHELP_ENTRIES& dh = SymbolEngine();
  if (!dh.SymSetOptions || !dh.SymInitialize || !dh.SymCleanup || !dh.StackWalk64 ||
      !dh.SymFunctionTableAccess64 || !dh.SymGetModuleBase64 || !dh.SymGetModuleInfoW64 ||
      !dh.SymGetSymFromAddr64 || !dh.SymGetLineFromAddr64) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  WalkContext context;
  context.wow64 = false;
  BOOL wow64 = FALSE;
#ifdef _WIN64
  context.wow64 = IsWow64Process(process, &wow64) && wow64;
#else
  // A 32-bit walker under WOW64 sees no 64-bit registers.
  BOOL selfWow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &selfWow64) && selfWow64 && IsWow64Process(process, &wow64) && !wow64) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
#endif
  const bool own = IsThreadOfThisProcess(process, thread);
  OwnStack ownStack;
  if (own && !ownStack.Prepare(thread)) return FALSE;

  // Taken before the thread is stopped, so that it cannot be stopped holding it.
  quarl::DbgHelpLock hold;
  dh.SymSetOptions(kWalkOptions);
  if (!dh.SymInitialize(process, nullptr, TRUE)) return FALSE;

  RawFrame raw[kMaxFrames];
  DWORD steps = 0;
  BOOL ok = FALSE;
  DWORD error = ERROR_SUCCESS;
  const DWORD suspended = SuspendThread(thread);
  if (suspended == DWORD(-1)) {
    error = GetLastError();
  } else if (!context.Read(thread)) {
    error = GetLastError();
    ResumeThread(thread);
  } else if (own) {
    // Only the registers and a copy of the stack are taken while it is stopped;
    // the walk reads the copy once the thread runs again.
    StackCopy copy = {};
    ok = ownStack.Copy(context.StackPointer(), &copy);
    if (!ok) error = GetLastError();
    ResumeThread(thread);
    if (ok) {
      g_stackCopy = &copy;
      steps = WalkSteps(dh, process, thread, context, raw);
      g_stackCopy = nullptr;
    }
  } else {
    steps = WalkSteps(dh, process, thread, context, raw);
    ResumeThread(thread);
    ok = TRUE;
  }

  for (DWORD i = 0; ok && i < steps; ++i) {
    _SI_STACKFRAME* frame = AllocateFrame();
    if (!frame) {
      Release();
      error = ERROR_NOT_ENOUGH_MEMORY;
      ok = FALSE;
      break;
    }
    IMAGEHLP_MODULEW64 module = {};
    module.SizeOfStruct = quarl::kModuleInfoW64Size;
    struct {
      IMAGEHLP_SYMBOL64 record;
      char room[kSymbolNameChars];
    } symbol = {};
    symbol.record.SizeOfStruct = sizeof symbol.record;
    symbol.record.MaxNameLength = kSymbolNameChars;
    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof line;
    DWORD64 symbolDisplacement = 0;
    DWORD lineDisplacement = 0;
    const DWORD64 pc = raw[i].pc;
    const bool moduleOK = dh.SymGetModuleInfoW64(process, pc, &module);
    const bool symbolOK = dh.SymGetSymFromAddr64(process, pc, &symbolDisplacement, &symbol.record);
    const bool lineOK = dh.SymGetLineFromAddr64(process, pc, &lineDisplacement, &line);
    frame->LoadInfo(pc, raw[i].ret, symbolOK ? &symbol.record : nullptr, symbolDisplacement,
                    moduleOK ? &module : nullptr, lineOK ? &line : nullptr, lineDisplacement);
    frames_[i] = frame;
    frameCount_ = i + 1;
  }
  dh.SymCleanup(process);
  SetLastError(error);
  return ok;
}
