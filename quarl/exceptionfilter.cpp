// The unhandled-exception filter and the record it captures.
#include "quarl/appinfo.h"
#include "quarl/base/crashgate.h"
#include "quarl/base/strfmt.h"
#include "quarl/fatalerror.h"
#include "quarl/language.h"
#include "resources/quarl86_ids.h"

namespace quarl {
namespace {

constexpr uint32_t kSigReady = Sig('Q', 'R', 'L', 'E');
constexpr uint32_t kSig2 = Sig('X', 'C', 'P', 'T');

// Runs on the gate's fresh thread: the record and the dialog live on its stack,
// not on the faulting thread's, which may have none left.
void ShowException(void* exception) {
  _EXCEPTIONINFO info;
  info.QueryExceptionInfo(static_cast<const EXCEPTION_POINTERS*>(exception));
  const INT_PTR r = quarl::DialogBoxParamW(GetQUARLInstance(), MAKEINTRESOURCEW(IDD_QUARL_EXCEPTION), nullptr,
                                           DialogException, reinterpret_cast<LPARAM>(&info));
  if (r == -1) {
    // No dialog could be made: the user learns of the end all the same.
    wchar_t text[512];
    const DWORD64 pc = info.GetAddressPC();
    FormatW(text, 512, L"%s has encountered an error and needs to close.\n\n0x%.8X at 0x%X%.8X (%s)",
            GetAppNameFull(), unsigned(info.GetExceptionRecord().ExceptionCode), unsigned(pc >> 32),
            unsigned(DWORD(pc)), info.GetModuleName());
    MessageBoxW(nullptr, text, GetAppNameFull()[0] ? GetAppNameFull() : L"Error",
                MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  }
}

}  // namespace

LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* exception) {
  base::RunOnceThenEnd(kExitUnhandledException, true, ShowException, exception);
  return EXCEPTION_EXECUTE_HANDLER;
}

// ---- the captured exception ---------------------------------------------------------

void _EXCEPTIONINFO::Clear() { ZeroMemory(static_cast<void*>(this), sizeof *this); }

void _EXCEPTIONINFO::Mark(void* creator) { HeaderSet(header, kSigReady, kSig2, creator, sizeof *this); }

__attribute__((noinline)) _EXCEPTIONINFO::_EXCEPTIONINFO() {
  Clear();
  Mark(QUARL_CALLER_ADDRESS());
}

_EXCEPTIONINFO::~_EXCEPTIONINFO() { Delete(); }

__attribute__((noinline)) BOOL _EXCEPTIONINFO::Init() {
  if (header.sig1 != kSigReady) Clear();
  Mark(QUARL_CALLER_ADDRESS());
  return TRUE;
}

__attribute__((noinline)) BOOL _EXCEPTIONINFO::ReInit() {
  Clear();
  Mark(QUARL_CALLER_ADDRESS());
  return TRUE;
}

BOOL _EXCEPTIONINFO::IsClassReady() const { return header.sig1 == kSigReady; }

BOOL _EXCEPTIONINFO::Delete() {
  HeaderMarkDeleted(header);
  return TRUE;
}

BOOL _EXCEPTIONINFO::QueryExceptionInfo(const EXCEPTION_POINTERS* exception) {
  if (!IsClassReady() || !exception) return FALSE;
  if (exception->ContextRecord) context = *exception->ContextRecord;
  if (exception->ExceptionRecord) record = *exception->ExceptionRecord;
  // The module from the loader's own list by address: no snapshot, which would
  // allocate and take the loader lock inside a failed process.
  moduleName[0] = 0;
  HMODULE module = nullptr;
  const ULONG_PTR pc = GetAddressPC();
  if (pc && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(pc), &module)) {
    wchar_t path[MAX_PATH + 1] = L"";
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
      if (*p == L'\\' || *p == L'/') name = p + 1;
    CopyW(moduleName, sizeof moduleName / sizeof moduleName[0], name);
  }
  return TRUE;
}

ULONG_PTR _EXCEPTIONINFO::GetAddressPC() const {
  if (!IsClassReady()) return 0;
#ifdef _WIN64
  return ULONG_PTR(context.Rip);
#else
  return ULONG_PTR(context.Eip);
#endif
}

const wchar_t* _EXCEPTIONINFO::GetModuleName() const { return IsClassReady() ? moduleName : L""; }

EXCEPTION_RECORD _EXCEPTIONINFO::GetExceptionRecord() const {
  if (IsClassReady()) return record;
  EXCEPTION_RECORD empty = {};
  return empty;
}

CONTEXT _EXCEPTIONINFO::GetContext() const {
  if (IsClassReady()) return context;
  CONTEXT empty = {};
  return empty;
}

}  // namespace quarl
