#include "quarl/fatalerror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "quarl/appinfo.h"
#include "quarl/dbghelpbinder.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "resources/quarl86_ids.h"
#include "tests/common/testutil.h"
#include "tests/quarl/crashfixture.h"

namespace {

const wchar_t kAppName[] = L"Quenby Larkspan Test";

bool StartsWith(const std::wstring& s, const std::wstring& head) { return s.compare(0, head.size(), head) == 0; }

// ---- names ----------------------------------------------------------------------------

TEST(ErrorCodeNames, NamedRowsAndUnknownCodes) {
  const struct {
    DWORD code;
    const wchar_t* name;
  } rows[] = {
      {0, L"ERROR_SUCCESS"},
      {5, L"ERROR_ACCESS_DENIED"},
      {258, L"WAIT_TIMEOUT"},
      {487, L"ERROR_INVALID_ADDRESS"},
      {534, L"ERROR_ARITHMETIC_OVERFLOW"},
      {536, L"ERROR_PIPE_LISTENING"},
      {574, L""},
      {713, L""},
      {1910, L"OR_INVALID_OXID"},
      {6200, L"SCHED_E_SERVICE_NOT_LOCALSYSTEM"},
      {8001, L"FRS_ERR_INVALID_API_SEQUENCE"},
      {9001, L"DNS_ERROR_RCODE_FORMAT_ERROR"},
      {10004, L"WSAEINTR"},
      {14080, L"ERROR_SXS_INVALID_ASSEMBLY_IDENTITY_ATTRIBUTE_NAME"},
      {0x80090355, L"SEC_E_SMARTCARD_CERT_EXPIRED"},
      {0xFFFFFFFF, L""},
  };
  for (const auto& row : rows) EXPECT_STREQ(row.name, quarl::GetErrorCodeStr(row.code)) << row.code;
}

TEST(ExceptionCodeNames, TheFifteenRowsSortedOnceAndUnknownCodes) {
  const struct {
    DWORD code;
    const wchar_t* name;
  } rows[] = {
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
  for (const auto& row : rows) EXPECT_STREQ(row.name, quarl::GetExceptionCodeStr(row.code)) << std::hex << row.code;
  // Floating-point and misalignment codes have no name here.
  for (DWORD unknown : {0x80000002u, 0xC000008Eu, 0xC0000090u, 0xC0000093u, 0u, 0xFFFFFFFFu})
    EXPECT_STREQ(L"", quarl::GetExceptionCodeStr(unknown)) << std::hex << unknown;
  size_t count = 0;
  const quarl::base::ERRORNAME* table = quarl::GetExceptionNameTable(&count);
  EXPECT_EQ(sizeof rows / sizeof rows[0], count);
  for (size_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].code, table[i].code) << i;
}

// ---- the fatal-error report in this process ---------------------------------------------

UINT g_endCode;
void CaptureEnd(UINT code) { g_endCode = code; }

struct EndGuard {
  quarl::PFN_ProcessEnd old;
  EndGuard() : old(quarl::SetProcessEndHook(CaptureEnd)) { g_endCode = 0; }
  ~EndGuard() { quarl::SetProcessEndHook(old); }
};

struct LanguageGuard {
  DWORD old = quarl::GetCurrentLangID();
  explicit LanguageGuard(DWORD language) { quarl::SetCurrentLangID(language); }
  ~LanguageGuard() { quarl::SetCurrentLangID(old); }
};

struct AppNameGuard {
  std::wstring old = quarl::GetAppNameFull();
  AppNameGuard() { quarl::SetAppNameFull(kAppName); }
  ~AppNameGuard() { quarl::SetAppNameFull(old.c_str()); }
};

INT_PTR ReportEightAt(void* address) {
  quarl::ReportFatalError(L"m", address, ERROR_NOT_ENOUGH_MEMORY);
  return 1;
}

struct FatalCase {
  DWORD language;
  const wchar_t* title;
  const wchar_t* subtitle;
};

TEST(FatalErrorDialog, MessageTitleAndSubtitleInBothLanguages) {
  EndGuard end;
  AppNameGuard name;
  void* address = reinterpret_cast<void*>(0x12AB34CD);
  const FatalCase cases[] = {
      {1033, L"Quenby Larkspan Test has encountered a problem.",
       L"Quenby Larkspan Test has encountered an error and needs to close."},
      {1031, L"Quenby Larkspan Test hat ein Problem festgestellt.",
       L"Quenby Larkspan Test hat ein Problem festgestellt und muss beendet werden."},
  };
  wchar_t system[256] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_NOT_ENOUGH_MEMORY, 0,
                 system, 256, nullptr);
  std::wstring systemText = system;
  while (!systemText.empty() && (systemText.back() == L'\n' || systemText.back() == L'\r')) systemText.pop_back();
  ASSERT_FALSE(systemText.empty());
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.language);
    LanguageGuard language(c.language);
    testutil::ModalRun run(
        [](void* a) -> INT_PTR { return ReportEightAt(a); }, address);
    HWND dialog = run.NextWindow();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kAppName, qtest::TitleOf(dialog));
    EXPECT_EQ(c.title, qtest::ControlText(dialog, IDC_QL_TITLE));
    EXPECT_EQ(c.subtitle, qtest::ControlText(dialog, IDC_QL_PROMPT));
    EXPECT_EQ(L"m (0x12AB34CD)\r\n\r\nERROR_NOT_ENOUGH_MEMORY: " + systemText, qtest::ControlText(dialog, IDC_QE_MESSAGE));
    // The subtitle is bold, the title larger than the dialog's font.
    LOGFONTW bold = {}, title = {}, plain = {};
    GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_QL_PROMPT, WM_GETFONT, 0, 0)), sizeof bold, &bold);
    GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_QL_TITLE, WM_GETFONT, 0, 0)), sizeof title, &title);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof plain, &plain);
    EXPECT_EQ(FW_BOLD, bold.lfWeight);
    EXPECT_EQ(18, std::abs(title.lfHeight));
    qtest::Press(dialog, IDCANCEL);
    EXPECT_EQ(1, run.Finish());
    EXPECT_EQ(quarl::kExitFatalError, g_endCode);
  }
}

TEST(FatalErrorDialog, CutTo511Characters) {
  EndGuard end;
  std::wstring longText(700, L'x');
  testutil::ModalRun run(
      [](void* t) -> INT_PTR {
        quarl::ReportFatalError(static_cast<const wchar_t*>(t), nullptr, 5);
        return 1;
      },
      const_cast<wchar_t*>(longText.c_str()));
  HWND dialog = run.NextWindow();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(std::wstring(511, L'x'), qtest::ControlText(dialog, IDC_QE_MESSAGE));
  qtest::Press(dialog, IDOK);
  EXPECT_EQ(1, run.Finish());
  EXPECT_EQ(quarl::kExitFatalError, g_endCode);
}

INT_PTR FailingDialogBox(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM) { return -1; }

TEST(FatalErrorDialog, MessageBoxWhenTheDialogCannotBeMade) {
  EndGuard end;
  AppNameGuard name;
  quarl::PFN_FatalDialogBox old = quarl::SetFatalDialogHook(FailingDialogBox);
  testutil::ModalRun run(
      [](void*) -> INT_PTR {
        quarl::ReportFatalError(L"no memory left");
        return 1;
      },
      nullptr);
  HWND box = run.NextWindow();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kAppName, qtest::TitleOf(box));
  EXPECT_EQ(nullptr, GetDlgItem(box, IDC_QE_MESSAGE));
  EXPECT_EQ(L"no memory left", qtest::ControlText(box, 0xFFFF));
  qtest::Press(box, IDOK);
  EXPECT_EQ(1, run.Finish());
  EXPECT_EQ(quarl::kExitFatalError, g_endCode);
  quarl::SetFatalDialogHook(old);
}

// System texts that carry inserts ("%1") come whole, not cut at the insert.
TEST(ErrorMessageBox, TextLineBreakAndTheSystemTextWithInserts) {
  testutil::ModalRun run(
      [](void*) -> INT_PTR { return quarl::ErrorMsgBox(nullptr, L"Could not start", L"Caption", MB_OKCANCEL, 193); },
      nullptr);
  HWND box = run.NextWindow();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(L"Caption", qtest::TitleOf(box));
  const std::wstring text = qtest::ControlText(box, 0xFFFF);
  EXPECT_TRUE(StartsWith(text, L"Could not start\n")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"%1")) << text;
  qtest::Press(box, IDCANCEL);
  EXPECT_EQ(IDCANCEL, run.Finish());
}

// ---- the exception dialog in this process ----------------------------------------------

struct Captured {
  quarl::_EXCEPTIONINFO info;
};

INT_PTR ShowException(void* info) {
  return quarl::DialogBoxParamW(quarl::GetQUARLInstance(), MAKEINTRESOURCEW(IDD_QUARL_EXCEPTION), nullptr,
                                quarl::DialogException, reinterpret_cast<LPARAM>(info));
}

void Capture(quarl::_EXCEPTIONINFO& info, DWORD code, DWORD64 pc) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionAddress = reinterpret_cast<void*>(ULONG_PTR(pc));
  CONTEXT context = {};
#ifdef _WIN64
  context.Rip = pc;
#else
  context.Eip = DWORD(pc);
#endif
  EXCEPTION_POINTERS pointers = {&record, &context};
  ASSERT_TRUE(info.QueryExceptionInfo(&pointers));
}

TEST(ExceptionDialog, PlaceAndNamedOrUnnamedCode) {
  const std::wstring exe = testutil::BuildFileName(L"quarl_tests.exe");
  const struct {
    DWORD code;
    DWORD64 pc;
    std::wstring address, source, name;
  } rows[] = {
      {0xC0000005, qtest::AddressOf(Level2) + 16, exe + L"!Level2() + 0x10",
       L"crashfixture.cpp (" + std::to_wstring(qtest::kLevel2Line) + L")", L"EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000090, qtest::AddressOf(Level2), exe + L"!Level2()",
       L"crashfixture.cpp (" + std::to_wstring(qtest::kLevel2Line) + L")", L"0xC0000090"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name.c_str());
    Captured c;
    Capture(c.info, row.code, row.pc);
    EXPECT_EQ(0, _wcsicmp(exe.c_str(), c.info.GetModuleName()));
    testutil::ModalRun run(ShowException, &c.info);
    HWND dialog = run.NextWindow();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(0, _wcsicmp(row.address.c_str(), qtest::ControlText(dialog, IDC_QE_ADDRESS).c_str()))
        << qtest::ControlText(dialog, IDC_QE_ADDRESS);
    EXPECT_TRUE(StartsWith(qtest::ControlText(dialog, IDC_QE_SOURCE), row.source))
        << qtest::ControlText(dialog, IDC_QE_SOURCE);
    EXPECT_EQ(row.name, qtest::ControlText(dialog, IDC_QE_CODE));
    qtest::Press(dialog, IDCANCEL);
    EXPECT_EQ(IDCANCEL, run.Finish());
  }
}

DWORD WINAPI HoldDbgHelpLock(LPVOID p) {
  auto events = static_cast<HANDLE*>(p);  // taken, release
  quarl::EnterDbgHelpLock();
  SetEvent(events[0]);
  WaitForSingleObject(events[1], INFINITE);
  quarl::LeaveDbgHelpLock();
  return 0;
}

// A thread that faulted while holding the debug-help lock never gives it back:
// the dialog shows the bare address instead of waiting for it.
TEST(ExceptionDialog, BareAddressWhenTheDebugHelpLockStaysTaken) {
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE events[2] = {taken, release};
  HANDLE holder = CreateThread(nullptr, 0, HoldDbgHelpLock, events, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(taken, 10000));
  Captured c;
  const DWORD64 pc = qtest::AddressOf(Level2) + 16;
  Capture(c.info, 0xC0000005, pc);
  testutil::ModalRun run(ShowException, &c.info);
  HWND dialog = run.NextWindow(30000);
  ASSERT_NE(nullptr, dialog);
  wchar_t expected[24];
  if (pc >> 32)
    swprintf(expected, 24, L"0x%llX", static_cast<unsigned long long>(pc));
  else
    swprintf(expected, 24, L"0x%08lX", static_cast<unsigned long>(pc));
  EXPECT_EQ(expected, qtest::ControlText(dialog, IDC_QE_ADDRESS));
  EXPECT_EQ(L"", qtest::ControlText(dialog, IDC_QE_SOURCE));
  qtest::Press(dialog, IDCANCEL);
  run.Finish();
  SetEvent(release);
  WaitForSingleObject(holder, 10000);
  for (HANDLE h : {holder, taken, release}) CloseHandle(h);
}

TEST(ExceptionInfo, RecordLifecycle) {
  Captured c;
  EXPECT_TRUE(c.info.IsClassReady());
  EXPECT_STREQ(L"", c.info.GetModuleName());
  EXPECT_EQ(0u, c.info.GetAddressPC());
  Capture(c.info, 0xC0000094, qtest::AddressOf(Level2));
  EXPECT_EQ(qtest::AddressOf(Level2), c.info.GetAddressPC());
  EXPECT_EQ(0xC0000094u, c.info.GetExceptionRecord().ExceptionCode);
  // Init on a ready record keeps what it holds; ReInit clears it.
  EXPECT_TRUE(c.info.Init());
  EXPECT_EQ(qtest::AddressOf(Level2), c.info.GetAddressPC());
  quarl::_EXCEPTIONINFO copy;
  copy = c.info;
  EXPECT_EQ(0xC0000094u, copy.GetExceptionRecord().ExceptionCode);
  EXPECT_TRUE(c.info.ReInit());
  EXPECT_EQ(0u, c.info.GetAddressPC());
  EXPECT_TRUE(c.info.Delete());
  EXPECT_FALSE(c.info.IsClassReady());
  EXPECT_FALSE(c.info.QueryExceptionInfo(nullptr));
  EXPECT_EQ(0xC0000094u, copy.GetExceptionRecord().ExceptionCode);  // the copy is its own
  // A fresh record is cleared whatever its memory held before.
  alignas(quarl::_EXCEPTIONINFO) unsigned char raw[sizeof(quarl::_EXCEPTIONINFO)];
  memset(raw, 0xA5, sizeof raw);
  auto fresh = new (raw) quarl::_EXCEPTIONINFO;
  EXPECT_STREQ(L"", fresh->GetModuleName());
  EXPECT_EQ(0u, fresh->GetExceptionRecord().ExceptionCode);
  fresh->~_EXCEPTIONINFO();
}

// ---- child processes that fail for real -------------------------------------------------

// "<kind>-<language>[-<event base>]".
struct ChildArg {
  std::wstring kind;
  DWORD language = 1033;
  std::wstring events;
  explicit ChildArg(const wchar_t* arg) {
    std::wstring a = arg;
    size_t dash = a.find(L'-');
    kind = a.substr(0, dash);
    if (dash == std::wstring::npos) return;
    language = DWORD(_wtoi(a.c_str() + dash + 1));
    size_t dash2 = a.find(L'-', dash + 1);
    if (dash2 != std::wstring::npos) events = a.substr(dash2 + 1);
  }
};

void SetUpChild(const ChildArg& arg) {
  quarl::SetAppInfo(kAppName, L"Larkspan Test", L"1.0", 100, L"larkontest");
  quarl::SetCurrentLangID(arg.language);
}

HANDLE g_waiting;
void SignalWaiting() { SetEvent(g_waiting); }

BOOL WINAPI FaultingInitialize(HANDLE, PCWSTR, BOOL) {
  WriteFault(nullptr);
  return FALSE;
}
const quarl::DBGHELP_ENTRIES& FaultingEngine() {
  static quarl::DBGHELP_ENTRIES e;
  e = quarl::GetDbgHelp();
  e.SymInitializeW = FaultingInitialize;
  return e;
}

DWORD WINAPI SecondFault(LPVOID go) {
  WaitForSingleObject(go, INFINITE);
  RaiseException(0xC0000094, 0, 0, nullptr);
  return 0;
}

int CrashChild(const wchar_t* text) {
  ChildArg arg(text);
  SetUpChild(arg);
  SetUnhandledExceptionFilter(quarl::UnhandledExceptionFilter);
  if (arg.kind == L"resolverfault") quarl::SetAddressResolverEngine(FaultingEngine);
  if (arg.kind == L"twothreads") {
    g_waiting = OpenEventW(EVENT_MODIFY_STATE, FALSE, (arg.events + L"-waiting").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (arg.events + L"-go").c_str());
    if (!g_waiting || !go) return 2;
    quarl::SetCrashWaitingHook(SignalWaiting);
    CreateThread(nullptr, 0, SecondFault, go, 0, nullptr);
  }
  if (arg.kind == L"fp")
    RaiseException(0xC0000090, 0, 0, nullptr);
  else if (arg.kind == L"overflow")
    return Recurse(0);
  else
    WriteFault(nullptr);
  return 3;
}
testutil::ChildRole crashRole(L"qcrash", CrashChild);

int FatalChild(const wchar_t* text) {
  ChildArg arg(text);
  SetUpChild(arg);
  if (arg.kind == L"nodialog") quarl::SetFatalDialogHook(FailingDialogBox);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  quarl::VerifyCriticalAlloc(nullptr);
  return 3;
}
testutil::ChildRole fatalRole(L"qfatal", FatalChild);

TEST(ErrorDialogsSpawn, FaultInAKnownFunctionShowsItThenEnds574) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qcrash", L"av-1033"));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog) << child.WaitExit(0);
  const std::wstring exe = testutil::BuildFileName(L"quarl_tests.exe");
  const std::wstring address = qtest::ControlText(dialog, IDC_QE_ADDRESS);
  EXPECT_EQ(0, _wcsnicmp((exe + L"!WriteFault() + 0x").c_str(), address.c_str(), exe.size() + 18)) << address;
  EXPECT_TRUE(StartsWith(qtest::ControlText(dialog, IDC_QE_SOURCE),
                         L"crashfixture.cpp (" + std::to_wstring(qtest::kWriteFaultLine) + L")"))
      << qtest::ControlText(dialog, IDC_QE_SOURCE);
  EXPECT_EQ(L"EXCEPTION_ACCESS_VIOLATION", qtest::ControlText(dialog, IDC_QE_CODE));
  EXPECT_EQ(kAppName, qtest::TitleOf(dialog));
  // Nothing ends the process before Close.
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(child.Handle(), 0));
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(quarl::kExitUnhandledException, child.WaitExit(60000));
}

TEST(ErrorDialogsSpawn, UnnamedCodeShownInHexadecimal) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qcrash", L"fp-1033"));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(L"0xC0000090", qtest::ControlText(dialog, IDC_QE_CODE));
  qtest::Press(dialog, IDOK);
  EXPECT_EQ(quarl::kExitUnhandledException, child.WaitExit(60000));
}

TEST(ErrorDialogsSpawn, StackOverflowStillShowsTheDialogAndEnds574) {
  if (sizeof(void*) == 8)
    GTEST_SKIP() << "64-bit Wine never calls an unhandled-exception filter on a stack overflow (not even one "
                    "that only ends the process): the process just ends";
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qcrash", L"overflow-1033"));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog) << "ended with " << child.WaitExit(0);
  EXPECT_EQ(L"EXCEPTION_STACK_OVERFLOW", qtest::ControlText(dialog, IDC_QE_CODE));
  const std::wstring exe = testutil::BuildFileName(L"quarl_tests.exe");
  const std::wstring address = qtest::ControlText(dialog, IDC_QE_ADDRESS);
  EXPECT_EQ(0, _wcsnicmp((exe + L"!Recurse()").c_str(), address.c_str(), exe.size() + 10)) << address;
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(quarl::kExitUnhandledException, child.WaitExit(60000));
}

// A second fault inside the crash work ends the process at once, with the
// first report's code and without a second dialog.
TEST(ErrorDialogsSpawn, FaultInsideTheFilterEnds574WithoutASecondDialog) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qcrash", L"resolverfault-1033"));
  EXPECT_EQ(quarl::kExitUnhandledException, child.WaitExit(60000));
}

// A second thread that faults while the dialog is up only waits for the end.
TEST(ErrorDialogsSpawn, SecondFaultingThreadOpensNoSecondDialog) {
  const std::wstring base = testutil::BitnessName(L"lk-qcrash-") + std::to_wstring(GetCurrentProcessId());
  HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, (base + L"-waiting").c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (base + L"-go").c_str());
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qcrash", (L"twothreads-1033-" + base).c_str()));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog);
  SetEvent(go);
  HANDLE both[2] = {waiting, child.Handle()};
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  int count = 0;
  EXPECT_EQ(dialog, qtest::FindDialogOf(child.Pid(), &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(L"EXCEPTION_ACCESS_VIOLATION", qtest::ControlText(dialog, IDC_QE_CODE));
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(quarl::kExitUnhandledException, child.WaitExit(60000));
  CloseHandle(waiting);
  CloseHandle(go);
}

TEST(ErrorDialogsSpawn, OutOfMemoryShowsTheFatalDialogThenEnds713) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qfatal", L"dialog-1031"));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog);
  const std::wstring text = qtest::ControlText(dialog, IDC_QE_MESSAGE);
  EXPECT_TRUE(StartsWith(text, L"Ein kritischer Vorgang ist fehlgeschlagen")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"\r\n\r\nERROR_NOT_ENOUGH_MEMORY: ")) << text;
  EXPECT_EQ(L"Quenby Larkspan Test hat ein Problem festgestellt.", qtest::ControlText(dialog, IDC_QL_TITLE));
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(child.Handle(), 0));
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(quarl::kExitFatalError, child.WaitExit(60000));
}

TEST(ErrorDialogsSpawn, OutOfMemoryWithoutDialogShowsAMessageBoxThenEnds713) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"qfatal", L"nodialog-1033"));
  HWND box = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(nullptr, GetDlgItem(box, IDC_QE_MESSAGE));
  EXPECT_EQ(kAppName, qtest::TitleOf(box));
  const std::wstring text = qtest::ControlText(box, 0xFFFF);
  EXPECT_TRUE(StartsWith(text, L"A critical operation could not be completed")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"ERROR_NOT_ENOUGH_MEMORY")) << text;
  qtest::Press(box, IDOK);
  EXPECT_EQ(quarl::kExitFatalError, child.WaitExit(60000));
}

}  // namespace
