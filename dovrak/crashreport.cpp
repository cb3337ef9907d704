// The compatibility runtime's crash path: the exception captured into storage
// the core keeps for it, the plain-text crash report, and the crash dialog (103)
// that shows it before the process ends.
#include <windows.h>
#include <tlhelp32.h>

#include "dovrak/core.h"
#include "dovrak/dovrak_seams.h"
#include "dovrak/libstart.h"
#include "dovrak/runtime.h"
#include "quarl/base/crashgate.h"
#include "quarl/base/errornames.h"
#include "quarl/base/reslang.h"
#include "quarl/base/seam.h"
#include "quarl/base/strfmt.h"
#include "resources/dovrak86_ids.h"

namespace {

constexpr UINT kExitUnhandledException = 574;
constexpr DWORD kReportBytes = 80 * 1024;
constexpr int kDumpLines = 64;
constexpr int kDumpLineBytes = 16;
constexpr ULONG_PTR kDumpBefore = 512;

BOOL WINAPI ReadOwnMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T bytes, SIZE_T* read) {
  return ReadProcessMemory(process, address, buffer, bytes, read);
}
quarl::base::Seam<BRVT_PFN_ReadMemory> g_readMemory{ReadOwnMemory};

WORD g_language;

// Sorted by code.
const quarl::base::ERRORNAME kExceptionNames[] = {
    {0x80000002, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, L"EXCEPTION_BREAKPOINT"},
    {0x80000004, L"EXCEPTION_SINGLE_STEP"},
    {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, L"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, L"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC0000090, L"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000092, L"EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, L"EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, L"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
};

// Appends to a buffer, each piece while room is left; what does not fit is cut,
// and the text stays terminated.
class Report {
 public:
  Report(wchar_t* buffer, size_t cch) : buf_(buffer), cch_(cch), used_(0) {
    if (cch_) buf_[0] = 0;
  }
  void Add(const wchar_t* fmt, ...) {
    if (used_ + 1 >= cch_) return;
    va_list ap;
    va_start(ap, fmt);
    quarl::VFormatW(buf_ + used_, cch_ - used_, fmt, ap);
    va_end(ap);
    used_ += wcslen(buf_ + used_);
  }

 private:
  wchar_t* buf_;
  size_t cch_;
  size_t used_;
};

// An address or size in hexadecimal: eight digits below 4 GB (as the 32-bit
// program shows all of them), every digit above.
struct Hex {
  wchar_t text[24];
  Hex(ULONG_PTR value, bool upper) {
    const unsigned long long v = value;
    if (v >> 32)
      quarl::FormatW(text, 24, upper ? L"0x%X%.8X" : L"0x%x%.8x", unsigned(v >> 32), unsigned(DWORD(v)));
    else
      quarl::FormatW(text, 24, upper ? L"0x%.8X" : L"0x%.8x", unsigned(DWORD(v)));
  }
};

const wchar_t* Operation(ULONG_PTR code) {
  switch (code) {
    case 0: return L"read";
    case 1: return L"write";
    case 8: return L"execute";
  }
  return L"unknown";
}

// The 1024 bytes around the data address, 16 a line, each line read on its own.
// The start is clamped to the address space: a fault near 0 (the usual null
// pointer) must not wrap round to its top, nor one near the top past 0.
void AddMemoryDump(Report& report, ULONG_PTR dataAddress) {
  const ULONG_PTR span = ULONG_PTR(kDumpLines) * kDumpLineBytes;
  ULONG_PTR start = dataAddress < kDumpBefore ? 0 : dataAddress - kDumpBefore;
  if (start > ~ULONG_PTR(0) - (span - 1)) start = ~ULONG_PTR(0) - (span - 1);
  report.Add(L"Memory Dump:\r\n");
  for (int line = 0; line < kDumpLines; ++line) {
    const ULONG_PTR at = start + ULONG_PTR(line) * kDumpLineBytes;
    unsigned char bytes[kDumpLineBytes];
    SIZE_T got = 0;
    SetLastError(0);
    const BOOL ok = (*g_readMemory)(GetCurrentProcess(), reinterpret_cast<LPCVOID>(at), bytes, sizeof bytes, &got);
    const DWORD error = GetLastError();
    if (!ok) {
      if (error == ERROR_PARTIAL_COPY)
        report.Add(L"%s Out of bounds.\r\n", Hex(at, true).text);
      else
        report.Add(L"%s Memory inaccessible. (%d)\r\n", Hex(at, true).text, int(error));
      continue;
    }
    if (got > sizeof bytes) got = sizeof bytes;
    wchar_t text[kDumpLineBytes * 3 + kDumpLineBytes + 4];
    size_t n = 0;
    for (size_t i = 0; i < kDumpLineBytes; ++i) {
      if (i < got) {
        quarl::FormatW(text + n, 3, L"%.2X", unsigned(bytes[i]));
      } else {
        text[n] = text[n + 1] = L' ';
      }
      n += 2;
    }
    text[n++] = L' ';
    for (size_t i = 0; i < kDumpLineBytes; ++i) {
      const unsigned char b = i < got ? bytes[i] : 0;
      const bool blank = i >= got || b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 13;
      text[n++] = blank ? L' ' : wchar_t(b);
    }
    text[n] = 0;
    report.Add(L"%s %s\r\n", Hex(at, true).text, text);
  }
  report.Add(L"\r\n");
}

// ---- the crash dialog ---------------------------------------------------------------

const wchar_t kFontProp[] = L"Brvt.CrashReportFont";

BOOL OnInitCrash(HWND dialog, BRVT_EXECORE* core) {
  SetWindowTextW(dialog, core->GetApplicationFullName());
  // The template's heading is the format: its language's text with the name.
  wchar_t format[512] = L"", heading[1024];
  GetDlgItemTextW(dialog, IDC_BRVT_HEADING, format, 512);
  quarl::FormatW(heading, 1024, format, core->GetApplicationFullName());
  SetDlgItemTextW(dialog, IDC_BRVT_HEADING, heading);
  if (BRVT_hFontBold)
    SendDlgItemMessageW(dialog, IDC_BRVT_HEADING, WM_SETFONT, reinterpret_cast<WPARAM>(BRVT_hFontBold), FALSE);
  SendDlgItemMessageW(dialog, IDC_BRVT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
  // Fixed pitch asked for by name and by kind: where "Courier New" is missing, a
  // variable-pitch request would get a proportional face, and the columns of
  // the memory dump would no longer line up.
  if (HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New")) {
    SetPropW(dialog, kFontProp, font);
    SendDlgItemMessageW(dialog, IDC_BRVT_REPORT, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Not on the stack, nor from a heap the fault may have left corrupt.
  if (auto report = static_cast<wchar_t*>(VirtualAlloc(nullptr, kReportBytes, MEM_COMMIT, PAGE_READWRITE))) {
    core->CreateErrorReport(report, kReportBytes, 0, TRUE);
    SetDlgItemTextW(dialog, IDC_BRVT_REPORT, report);
    // From its start: the identity and the exception come first.
    SendDlgItemMessageW(dialog, IDC_BRVT_REPORT, EM_SETSEL, 0, 0);
    SendDlgItemMessageW(dialog, IDC_BRVT_REPORT, EM_SCROLLCARET, 0, 0);
    VirtualFree(report, 0, MEM_RELEASE);
  }
  SetForegroundWindow(dialog);
  SetFocus(GetDlgItem(dialog, IDCANCEL));
  return FALSE;
}

INT_PTR CALLBACK CrashProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitCrash(dialog, reinterpret_cast<BRVT_EXECORE*>(lParam));
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (id != IDC_BRVT_HEADING && id != IDC_BRVT_ICON) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<INT_PTR>(BRVT_hWhite ? BRVT_hWhite : GetStockObject(WHITE_BRUSH));
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_NCDESTROY:
      if (HGDIOBJ font = RemovePropW(dialog, kFontProp)) DeleteObject(font);
      return FALSE;
  }
  return FALSE;
}

struct CrashJob {
  BRVT_EXECORE* core;
  EXCEPTION_POINTERS* exception;
  DWORD lastError;
};

// On the gate's fresh thread; the faulting thread waits, so the exception
// pointers stay valid.
void CrashWork(void* p) {
  auto job = static_cast<CrashJob*>(p);
  job->core->CaptureException(job->exception, job->lastError);
  const INT_PTR r = quarl::base::DialogBoxOfLanguage(g_brvtModule, MAKEINTRESOURCEW(IDD_BRVT_CRASH),
                                                     BrvtDiagnosticsLanguage(), nullptr, CrashProc,
                                                     reinterpret_cast<LPARAM>(job->core));
  if (r == -1)
    MessageBoxW(nullptr, L"The program has encountered a problem and needs to close.",
                job->core->GetApplicationFullName(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

}  // namespace

void BRVT_SetDiagnosticsLanguage(WORD language) { g_language = language; }

WORD BrvtDiagnosticsLanguage() { return g_language ? g_language : GetUserDefaultUILanguage(); }

const wchar_t* BRVT_GetErrorCodeStr(DWORD errorCode) {
  const wchar_t* name = quarl::base::FindErrorName(errorCode);
  return name ? name : L"ERROR_UNKNOWN";
}

const wchar_t* BRVT_GetExceptionCodeStr(DWORD exceptionCode) {
  for (const auto& row : kExceptionNames)
    if (row.code == exceptionCode) return row.name;
  return L"EXCEPTION_UNKNOWN";
}

BRVT_PFN_ReadMemory BRVT_SetMemoryReader(BRVT_PFN_ReadMemory fn) { return g_readMemory.Set(fn); }
BRVT_PFN_ProcessEnd BRVT_SetProcessEndHook(BRVT_PFN_ProcessEnd fn) { return quarl::base::SetProcessEndHook(fn); }
BRVT_PFN_CrashWaiting BRVT_SetCrashWaitingHook(BRVT_PFN_CrashWaiting fn) {
  return quarl::base::SetCrashWaitingHook(fn);
}

BOOL BRVT_EXECORE::CaptureException(const EXCEPTION_POINTERS* exception, DWORD lastError) {
  if (!exception || !exception->ExceptionRecord) return FALSE;
  errorAtException = lastError;
  exceptionCopy.record = *exception->ExceptionRecord;
  if (exception->ContextRecord)
    exceptionCopy.context = *exception->ContextRecord;
  else
    ZeroMemory(&exceptionCopy.context, sizeof exceptionCopy.context);
  exceptionCopy.captured = TRUE;
  return TRUE;
}

LONG BRVT_EXECORE::UnhandledException(EXCEPTION_POINTERS* exception) {
  CrashJob job{this, exception, GetLastError()};
  quarl::base::RunOnceThenEnd(kExitUnhandledException, true, CrashWork, &job);
  return EXCEPTION_EXECUTE_HANDLER;
}

namespace brvt {

LONG WINAPI DispatchUnhandledException(EXCEPTION_POINTERS* exception) {
  if (!lpExeCore) {
    quarl::base::RunOnceThenEnd(kExitUnhandledException, false, [](void*) {}, nullptr);
    return EXCEPTION_EXECUTE_HANDLER;
  }
  return lpExeCore->UnhandledException(exception);
}

}  // namespace brvt

BOOL BRVT_EXECORE::CreateErrorReport(wchar_t* buffer, DWORD bufferBytes, DWORD, BOOL includeException) {
  const size_t cch = quarl::CchFromBytes(bufferBytes);
  if (!buffer || cch == 0) return TRUE;
  Report report(buffer, cch);
  report.Add(L"%s\r\n%s\r\n\r\n", fullName, fullVersion);

  const EXCEPTION_RECORD& record = exceptionCopy.record;
  const bool accessViolation = exceptionCopy.captured && record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                               record.NumberParameters > 1;
  if (includeException && exceptionCopy.captured) {
    const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
      MODULEENTRY32W module = {};
      module.dwSize = sizeof module;
      for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(module.modBaseAddr);
        if (address > base && address < base + module.modBaseSize) {
          report.Add(L"Module:\t\t%s\r\n", module.szModule);
          report.Add(L"Offset:\t\t%s\r\n", Hex(address - base, false).text);
          break;
        }
      }
      CloseHandle(snapshot);
    }
    const DWORD code = record.ExceptionCode, flags = record.ExceptionFlags;
    report.Add(L"Address:\t%s\r\nCode:\t\t%s (0x%.8x)\r\nFlags:\t\t%s (0x%.8x)\r\n", Hex(address, false).text,
               BRVT_GetExceptionCodeStr(code), unsigned(code),
               flags == EXCEPTION_NONCONTINUABLE ? L"EXCEPTION_NONCONTINUABLE" : L"EXCEPTION_CONTINUABLE",
               unsigned(flags));
    if (accessViolation)
      report.Add(L"\r\nThe operation \"%s\" failed at address %s.\r\n", Operation(record.ExceptionInformation[0]),
                 Hex(record.ExceptionInformation[1], false).text);
  } else if (includeException) {
    report.Add(L"Exception raised.\r\nNo additional information available.\r\n");
  }
  report.Add(L"\r\n");
  if (includeException && accessViolation) AddMemoryDump(report, record.ExceptionInformation[1]);

  OSVERSIONINFOW os = {};
  os.dwOSVersionInfoSize = sizeof os;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&os);
#pragma GCC diagnostic pop
  report.Add(L"System Information:\r\n");
  report.Add(L"Windows%s %d.%d %s (Build %d)\r\nWindows Directory: %s\r\nSystem Directory:  %s\r\n\r\n",
             os.dwPlatformId == VER_PLATFORM_WIN32_NT ? L" NT" : L"", int(os.dwMajorVersion),
             int(os.dwMinorVersion), os.szCSDVersion, int(os.dwBuildNumber), BRVT_WinDir, BRVT_SysDir);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    unsigned number = 0;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module))
      report.Add(L"Module %u\r\nBase Address:\t%s\r\nBase Size:\t%s\r\n%s\r\n\r\n", number++,
                 Hex(reinterpret_cast<ULONG_PTR>(module.modBaseAddr), true).text,
                 Hex(module.modBaseSize, true).text, module.szExePath);
    CloseHandle(snapshot);
  }

  report.Add(L"Environment:\r\n");
  if (wchar_t* environment = GetEnvironmentStringsW()) {
    for (const wchar_t* s = environment; *s; s += wcslen(s) + 1) report.Add(L"%s | ", s);
    FreeEnvironmentStringsW(environment);
  }
  report.Add(L"\r\n\r\n");
  return TRUE;
}
