// The fatal-error report, the message box with the system's text of an error
// code, and the two code-name tables.
#include "quarl/fatalerror.h"

#include "quarl/appinfo.h"
#include "quarl/base/crashgate.h"
#include "quarl/base/errornames.h"
#include "quarl/base/seam.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "resources/quarl86_ids.h"

namespace quarl {
namespace {

PFN_FatalErrorHook g_fatalHook = nullptr;
INT_PTR OpenDialog(HINSTANCE module, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return quarl::DialogBoxParamW(module, name, owner, proc, param);
}
base::Seam<PFN_FatalDialogBox> g_dialogBox{OpenDialog};

constexpr size_t kTextChars = 512;
constexpr size_t kSystemTextChars = 256;

// The system's text for the code, without its line end; empty when there is
// none. Inserts are left as they stand: a text with "%1" would otherwise fail,
// and a failed call may leave a part of the text in the buffer.
void SystemText(DWORD code, wchar_t* out) {
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out,
                           DWORD(kSystemTextChars), nullptr);
  if (n == 0 || n >= kSystemTextChars) n = 0;
  while (n > 0 && (out[n - 1] == L'\r' || out[n - 1] == L'\n' || out[n - 1] == L' ')) --n;
  out[n] = 0;
}

void ShowFatal(void* text) {
  const auto message = static_cast<const wchar_t*>(text);
  const INT_PTR r = (*g_dialogBox)(GetQUARLInstance(), MAKEINTRESOURCEW(IDD_QUARL_FATAL_ERROR), nullptr,
                                   DialogFatalError, reinterpret_cast<LPARAM>(message));
  // Out of memory, the dialog may not be made at all; a message box still is.
  if (r == -1)
    MessageBoxW(nullptr, message ? message : L"", GetAppNameFull()[0] ? GetAppNameFull() : L"Error",
                MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

void ShowAndEnd(const wchar_t* text, void* codeAddress, DWORD errorCode) {
  if (g_fatalHook) {
    g_fatalHook(text, codeAddress, errorCode);
    return;
  }
  // On the reporting thread: its stack is sound, and a new thread may be just
  // what the lack of memory forbids.
  base::RunOnceThenEnd(kExitFatalError, false, ShowFatal, const_cast<wchar_t*>(text));
}

}  // namespace

PFN_FatalErrorHook SetFatalErrorHook(PFN_FatalErrorHook fn) {
  PFN_FatalErrorHook old = g_fatalHook;
  g_fatalHook = fn;
  return old;
}

PFN_FatalDialogBox SetFatalDialogHook(PFN_FatalDialogBox fn) { return g_dialogBox.Set(fn); }
PFN_ProcessEnd SetProcessEndHook(PFN_ProcessEnd fn) { return base::SetProcessEndHook(fn); }
PFN_CrashWaiting SetCrashWaitingHook(PFN_CrashWaiting fn) { return base::SetCrashWaitingHook(fn); }

void ReportFatalError(const wchar_t* message) { ShowAndEnd(message, nullptr, 0); }

void ReportFatalError(const wchar_t* message, void* codeAddress, DWORD errorCode) {
  wchar_t system[kSystemTextChars];
  SystemText(errorCode, system);
  const DWORD64 a = reinterpret_cast<ULONG_PTR>(codeAddress);
  wchar_t address[24];
  if (a >> 32)
    FormatW(address, 24, L"0x%X%.8X", unsigned(a >> 32), unsigned(DWORD(a)));
  else
    FormatW(address, 24, L"0x%.8X", unsigned(DWORD(a)));
  wchar_t text[kTextChars];
  FormatW(text, kTextChars, L"%s (%s)\r\n\r\n%s: %s", message ? message : L"", address, GetErrorCodeStr(errorCode),
          system);
  ShowAndEnd(text, codeAddress, errorCode);
}

int ErrorMsgBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, DWORD errorCode) {
  wchar_t system[kSystemTextChars];
  SystemText(errorCode, system);
  wchar_t whole[kTextChars];
  FormatW(whole, kTextChars, L"%s\n%s", text ? text : L"", system);
  return MessageBoxW(owner, whole, caption, style);
}

// ---- code names -------------------------------------------------------------------

const wchar_t* GetErrorCodeStr(DWORD errorCode) {
  const wchar_t* name = base::FindErrorName(errorCode);
  return name ? name : L"";
}

namespace {

// Sorted by code, each code once.
const base::ERRORNAME kExceptionNames[] = {
    {0x80000001, L"EXCEPTION_GUARD_PAGE"},
    {0x80000003, L"EXCEPTION_BREAKPOINT"},
    {0x80000004, L"EXCEPTION_SINGLE_STEP"},
    {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, L"EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, L"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, L"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
};

}  // namespace

const wchar_t* GetExceptionCodeStr(DWORD exceptionCode) {
  for (const auto& row : kExceptionNames)
    if (row.code == exceptionCode) return row.name;
  return L"";
}

const base::ERRORNAME* GetExceptionNameTable(size_t* count) {
  if (count) *count = sizeof kExceptionNames / sizeof kExceptionNames[0];
  return kExceptionNames;
}

}  // namespace quarl
