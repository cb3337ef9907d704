// The compatibility runtime's crash report, crash dialog, name tables and debug
// monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovrak/core.h"
#include "dovrak/dovrak_seams.h"
#include "resources/dovrak86_ids.h"
#include "tests/common/testutil.h"
#include "tests/quarl/crashfixture.h"

namespace {

bool Contains(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }

std::wstring Hex8(ULONG_PTR v, bool upper) {
  wchar_t b[24];
  const unsigned long long x = v;
  if (x >> 32)
    swprintf(b, 24, upper ? L"0x%llX" : L"0x%llx", x);
  else
    swprintf(b, 24, upper ? L"0x%08lX" : L"0x%08lx", static_cast<unsigned long>(x));
  return b;
}

// ---- names ----------------------------------------------------------------------------

TEST(BrvtCodeNames, ErrorAndExceptionNamesWithTheirUnknowns) {
  EXPECT_STREQ(L"ERROR_ACCESS_DENIED", BRVT_GetErrorCodeStr(5));
  EXPECT_STREQ(L"ERROR_SXS_INVALID_ASSEMBLY_IDENTITY_ATTRIBUTE_NAME", BRVT_GetErrorCodeStr(14080));
  for (DWORD unknown : {574u, 713u, 0xFFFFFFFFu}) EXPECT_STREQ(L"ERROR_UNKNOWN", BRVT_GetErrorCodeStr(unknown));
  const struct {
    DWORD code;
    const wchar_t* name;
  } rows[] = {
      {0x80000002, L"EXCEPTION_DATATYPE_MISALIGNMENT"}, {0x80000003, L"EXCEPTION_BREAKPOINT"},
      {0x80000004, L"EXCEPTION_SINGLE_STEP"},           {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},         {0xC000001D, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
      {0xC0000025, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"}, {0xC0000026, L"EXCEPTION_INVALID_DISPOSITION"},
      {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"}, {0xC000008D, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC000008E, L"EXCEPTION_FLT_DIVIDE_BY_ZERO"},    {0xC0000090, L"EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000092, L"EXCEPTION_FLT_STACK_CHECK"},       {0xC0000093, L"EXCEPTION_FLT_UNDERFLOW"},
      {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},    {0xC0000095, L"EXCEPTION_INT_OVERFLOW"},
      {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION"},      {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
      // Named by the application runtime, not here.
      {0x80000001, L"EXCEPTION_UNKNOWN"},               {0xC0000008, L"EXCEPTION_UNKNOWN"},
      {0, L"EXCEPTION_UNKNOWN"},
  };
  for (const auto& row : rows) EXPECT_STREQ(row.name, BRVT_GetExceptionCodeStr(row.code)) << std::hex << row.code;
}

// ---- the report over hand-made exceptions -------------------------------------------------

struct ReaderGuard {
  BRVT_PFN_ReadMemory old;
  explicit ReaderGuard(BRVT_PFN_ReadMemory fn) : old(BRVT_SetMemoryReader(fn)) {}
  ~ReaderGuard() { BRVT_SetMemoryReader(old); }
};

BOOL WINAPI PartialReader(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T* read) {
  if (read) *read = 0;
  SetLastError(ERROR_PARTIAL_COPY);
  return FALSE;
}

// A record as the system gives it; parameters as listed.
std::wstring Report(BRVT_EXECORE& core, DWORD code, ULONG_PTR address, std::vector<ULONG_PTR> parameters,
                    DWORD flags = 0, DWORD bytes = 80 * 1024) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags;
  record.ExceptionAddress = reinterpret_cast<void*>(address);
  record.NumberParameters = DWORD(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) record.ExceptionInformation[i] = parameters[i];
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  EXPECT_TRUE(core.CaptureException(&pointers, 0));
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'#');
  EXPECT_TRUE(core.CreateErrorReport(buffer.data(), bytes, 0, TRUE));
  return buffer.data();
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t at = 0;
  for (size_t end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// The dump's lines (between "Memory Dump:" and the empty line after them).
std::vector<std::wstring> DumpLines(const std::wstring& report) {
  std::vector<std::wstring> all = Lines(report), dump;
  bool in = false;
  for (const std::wstring& l : all) {
    if (l == L"Memory Dump:") {
      in = true;
      continue;
    }
    if (in && l.empty()) break;
    if (in) dump.push_back(l);
  }
  return dump;
}

class CrashReport : public testing::Test {
 protected:
  void SetUp() override { core_.SetBuildInfo(77, TRUE, "", ""); }
  BRVT_EXECORE core_;
};

TEST_F(CrashReport, WriteFaultAtAReadableBuffer) {
  alignas(16) static unsigned char data[64];
  const unsigned char line[16] = {0x80, 0xFF, 0x00, 0x0D, 'A', 'b', 7, 8, 9, 10, 'z', 0x7F, '0', ' ', '~', 0x01};
  memcpy(data + 16, line, 16);
  const ULONG_PTR at = reinterpret_cast<ULONG_PTR>(data + 16);
  const ULONG_PTR pc = ULONG_PTR(qtest::AddressOf(Level2)) + 16;
  const std::wstring r = Report(core_, EXCEPTION_ACCESS_VIOLATION, pc, {1, at});
  EXPECT_EQ(0u, r.find(L"\r\n" + std::wstring(core_.GetFullVersionString()) + L"\r\n\r\n")) << r.substr(0, 80);
  const std::wstring exe = testutil::BuildFileName(L"dovrak_tests.exe");
  EXPECT_TRUE(Contains(r, L"Module:\t\t" + exe + L"\r\nOffset:\t\t" +
                               Hex8(pc - reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr)), false) + L"\r\n"))
      << r.substr(0, 300);
  EXPECT_TRUE(Contains(r, L"Address:\t" + Hex8(pc, false) +
                               L"\r\nCode:\t\tEXCEPTION_ACCESS_VIOLATION (0xc0000005)\r\n"
                               L"Flags:\t\tEXCEPTION_CONTINUABLE (0x00000000)\r\n"));
  EXPECT_TRUE(Contains(r, L"\r\nThe operation \"write\" failed at address " + Hex8(at, false) + L".\r\n"));
  const std::vector<std::wstring> dump = DumpLines(r);
  ASSERT_EQ(64u, dump.size());
  // The data address starts the 33rd line (512 bytes before it on).
  std::wstring expected = Hex8(at, true) + L" 80FF000D41620708090A7A7F30207E01 ";
  expected += L"\x80\xFF  Ab    z\x7F" L"0 ~\x01";
  EXPECT_EQ(expected, dump[32]);
  EXPECT_EQ(0u, dump[0].find(Hex8(at - 512, true) + L" "));
  EXPECT_TRUE(Contains(r, L"System Information:\r\nWindows NT "));
  EXPECT_TRUE(Contains(r, L"\r\nModule 0\r\nBase Address:\t"));
  EXPECT_TRUE(Contains(r, L"\r\nEnvironment:\r\n"));
  EXPECT_EQ(L"\r\n\r\n", r.substr(r.size() - 4));
}

// A fault near address 0 starts the dump at 0, never at the top of the
// address space, and each unreadable line carries its own address.
TEST_F(CrashReport, FaultAtZeroClampsTheDumpStart) {
  const std::wstring r = Report(core_, EXCEPTION_ACCESS_VIOLATION, 0x1234, {0, 0});
  EXPECT_TRUE(Contains(r, L"The operation \"read\" failed at address 0x00000000."));
  const std::vector<std::wstring> dump = DumpLines(r);
  ASSERT_EQ(64u, dump.size());
  for (size_t i = 0; i < dump.size(); ++i)
    EXPECT_EQ(Hex8(i * 16, true) + L" Memory inaccessible. (998)", dump[i]) << i;
}

TEST_F(CrashReport, OutOfBoundsAndTheTopOfTheAddressSpace) {
  ReaderGuard reader(PartialReader);
  const ULONG_PTR top = ~ULONG_PTR(0);
  const std::vector<std::wstring> dump = DumpLines(Report(core_, EXCEPTION_ACCESS_VIOLATION, 0x1234, {1, top - 100}));
  ASSERT_EQ(64u, dump.size());
  EXPECT_EQ(Hex8(top - 1023, true) + L" Out of bounds.", dump[0]);
  EXPECT_EQ(Hex8(top - 15, true) + L" Out of bounds.", dump[63]);
}

TEST_F(CrashReport, OtherExceptionsAndParameters) {
  const struct {
    const char* what;
    DWORD code;
    std::vector<ULONG_PTR> parameters;
    DWORD flags;
    const wchar_t* present;  // in the report
    bool dump;
    bool operation;
  } rows[] = {
      {"one parameter", EXCEPTION_ACCESS_VIOLATION, {1}, 0, L"(0xc0000005)", false, false},
      {"operation 2", EXCEPTION_ACCESS_VIOLATION, {2, 0x40}, 0, L"The operation \"unknown\" failed at address 0x00000040.",
       true, true},
      {"execute", EXCEPTION_ACCESS_VIOLATION, {8, 0x40}, 0, L"The operation \"execute\"", true, true},
      {"division", 0xC0000094, {}, 1,
       L"Code:\t\tEXCEPTION_INT_DIVIDE_BY_ZERO (0xc0000094)\r\nFlags:\t\tEXCEPTION_NONCONTINUABLE (0x00000001)", false,
       false},
      {"unnamed", 0xE0000001, {1, 2}, 0, L"Code:\t\tEXCEPTION_UNKNOWN (0xe0000001)", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring r = Report(core_, row.code, 0x1234, row.parameters, row.flags);
    EXPECT_TRUE(Contains(r, row.present)) << r.substr(0, 400);
    EXPECT_EQ(row.dump, Contains(r, L"Memory Dump:"));
    EXPECT_EQ(row.operation, Contains(r, L"The operation"));
    EXPECT_FALSE(Contains(r, L"Module:\t\t"));  // 0x1234 lies in no module
  }
}

TEST_F(CrashReport, NoExceptionCapturedOrNotIncluded) {
  std::vector<wchar_t> b(40000, L'#');
  EXPECT_TRUE(core_.CreateErrorReport(b.data(), DWORD(b.size() * 2), 0, TRUE));
  std::wstring r = b.data();
  EXPECT_EQ(L"\r\n" + std::wstring(core_.GetFullVersionString()) +
                L"\r\n\r\nException raised.\r\nNo additional information available.\r\n\r\nSystem Information:\r\n",
            r.substr(0, r.find(L"System Information:\r\n") + 21));
  EXPECT_TRUE(core_.CreateErrorReport(b.data(), DWORD(b.size() * 2), 0, FALSE));
  r = b.data();
  EXPECT_EQ(L"\r\n" + std::wstring(core_.GetFullVersionString()) + L"\r\n\r\n\r\nSystem Information:\r\n",
            r.substr(0, r.find(L"System Information:\r\n") + 21));
}

TEST_F(CrashReport, BufferSizes) {
  const std::wstring whole = Report(core_, EXCEPTION_ACCESS_VIOLATION, 0x1234, {1, 0x40});
  ASSERT_GT(whole.size(), 2000u);
  ASSERT_LT(whole.size(), 40000u);
  for (DWORD bytes : {0u, 2u, 3u, 100u, 80u * 1024u}) {
    SCOPED_TRACE(bytes);
    std::vector<wchar_t> b(bytes / 2 + 8, L'#');
    EXPECT_TRUE(core_.CreateErrorReport(b.data(), bytes, 0, TRUE));
    const size_t fits = bytes / 2 ? bytes / 2 - 1 : 0;
    if (bytes < 2) {
      EXPECT_EQ(L'#', b[0]);  // untouched
      continue;
    }
    const size_t n = std::min(fits, whole.size());
    EXPECT_EQ(whole.substr(0, n), std::wstring(b.data()));
    EXPECT_EQ(L'#', b[n + 1]);
  }
}

// ---- a child that crashes for real ----------------------------------------------------------

std::wstring CrashInternalName() { return testutil::BitnessName(L"lkdovrak_crash"); }

HANDLE g_waiting;
void SignalWaiting() { SetEvent(g_waiting); }

DWORD WINAPI SecondFault(LPVOID go) {
  WaitForSingleObject(go, INFINITE);
  RaiseException(0xC0000094, 0, 0, nullptr);
  return 0;
}

// "<kind>-<language>[-<event base>]"
int CrashChild(const wchar_t* arg) {
  std::wstring a = arg;
  const std::wstring kind = a.substr(0, a.find(L'-'));
  const size_t dash = a.find(L'-');
  const WORD language = dash == std::wstring::npos ? 1033 : WORD(_wtoi(a.c_str() + dash + 1));
  const size_t dash2 = dash == std::wstring::npos ? dash : a.find(L'-', dash + 1);
  const std::wstring events = dash2 == std::wstring::npos ? L"" : a.substr(dash2 + 1);
  BRVT_SetDiagnosticsLanguage(language);
  brvt::lpExeCore->Init(GetModuleHandleW(nullptr), L"", SW_SHOW, L"Quenby Crash Test 1", L"Crash Test",
                        CrashInternalName().c_str(), L"1.0", 100);
  SetUnhandledExceptionFilter(brvt::DispatchUnhandledException);
  if (kind == L"nocore") brvt::lpExeCore = nullptr;
  if (kind == L"twothreads") {
    g_waiting = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-waiting").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (events + L"-go").c_str());
    if (!g_waiting || !go) return 2;
    BRVT_SetCrashWaitingHook(SignalWaiting);
    CreateThread(nullptr, 0, SecondFault, go, 0, nullptr);
  }
  WriteFault(reinterpret_cast<volatile int*>(0x20));
  return 3;
}
testutil::ChildRole crashRole(L"brvtcrash", CrashChild);

class BrvtCrashSpawn : public testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Quenby Software\\" + CrashInternalName()).c_str());
  }
};

TEST_F(BrvtCrashSpawn, WriteFaultShowsTheReportThenEnds574) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"brvtcrash", L"av-1033"));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog) << child.WaitExit(0);
  EXPECT_EQ(L"Quenby Crash Test 1", qtest::TitleOf(dialog));
  EXPECT_EQ(L"Quenby Crash Test 1 has encountered a problem and needs to close. We are sorry for the inconvenience.",
            qtest::ControlText(dialog, IDC_BRVT_HEADING));
  const std::wstring r = qtest::ControlText(dialog, IDC_BRVT_REPORT);
  EXPECT_EQ(0u, r.find(L"Quenby Crash Test 1\r\n")) << r.substr(0, 200);
  EXPECT_TRUE(Contains(r, L"Code:\t\tEXCEPTION_ACCESS_VIOLATION (0xc0000005)")) << r.substr(0, 400);
  EXPECT_TRUE(Contains(r, L"The operation \"write\" failed at address 0x00000020."));
  EXPECT_TRUE(Contains(r, L"Module:\t\t" + testutil::BuildFileName(L"dovrak_tests.exe") + L"\r\n"));
  EXPECT_TRUE(Contains(r, L"0x00000000 Memory inaccessible. (998)"));
  // Shown from its start, where the exception is.
  EXPECT_EQ(0, SendDlgItemMessageW(dialog, IDC_BRVT_REPORT, EM_GETFIRSTVISIBLELINE, 0, 0));
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(child.Handle(), 0));
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(574u, child.WaitExit(60000));
}

TEST_F(BrvtCrashSpawn, SecondFaultingThreadOpensNoSecondDialog) {
  const std::wstring base = testutil::BitnessName(L"lk-brvtcrash-") + std::to_wstring(GetCurrentProcessId());
  HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, (base + L"-waiting").c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (base + L"-go").c_str());
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"brvtcrash", (L"twothreads-1033-" + base).c_str()));
  HWND dialog = qtest::WaitForDialogOf(child);
  ASSERT_NE(nullptr, dialog);
  SetEvent(go);
  HANDLE both[2] = {waiting, child.Handle()};
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
  int count = 0;
  EXPECT_EQ(dialog, qtest::FindDialogOf(child.Pid(), &count));
  EXPECT_EQ(1, count);
  // The report still describes the first fault.
  EXPECT_TRUE(Contains(qtest::ControlText(dialog, IDC_BRVT_REPORT), L"The operation \"write\""));
  qtest::Press(dialog, IDCANCEL);
  EXPECT_EQ(574u, child.WaitExit(60000));
  CloseHandle(waiting);
  CloseHandle(go);
}

TEST_F(BrvtCrashSpawn, NoCoreEnds574WithoutDialog) {
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"brvtcrash", L"nocore-1033"));
  EXPECT_EQ(574u, child.WaitExit(60000));
}

// ---- the debug monitor ----------------------------------------------------------------------

constexpr UINT kLogFromMonitor = WM_APP + 1;  // the monitor's own thread writes a line
constexpr UINT kFlushed = WM_APP + 2;         // sets the event in lParam once every earlier post is handled

BRVT_ERRORREPORT* g_report;
WNDPROC g_monitorProc;

LRESULT CALLBACK MonitorSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLogFromMonitor) {
    g_report->AddInfo(0, GetCurrentThreadId(), L"C:\\src\\monitor.cpp", 1, L"OnOwnThread", L"own", 0);
    return 1;
  }
  if (message == kFlushed) {
    SetEvent(reinterpret_cast<HANDLE>(lParam));
    return 1;
  }
  return CallWindowProcW(g_monitorProc, window, message, wParam, lParam);
}

// Taps the monitor's window for the two messages above.
void Tap(HWND monitor) {
  g_monitorProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(monitor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MonitorSubclass)));
}

// Waits until the monitor has handled every line posted so far: its queue is
// handled in order.
bool Flush(HWND monitor) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PostMessageW(monitor, kFlushed, 0, reinterpret_cast<LPARAM>(done));
  const bool ok = WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
  CloseHandle(done);
  return ok;
}

std::vector<std::wstring> MonitorLines(HWND monitor) {
  HWND list = GetDlgItem(monitor, IDC_BRVT_LINES);
  const int n = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
  std::vector<std::wstring> lines;
  for (int i = 0; i < n; ++i) {
    std::wstring text(size_t(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    lines.push_back(text);
  }
  return lines;
}

// Closes the monitor with its button and waits until its thread has ended.
void CloseMonitor(HWND monitor) {
  DWORD tid = GetWindowThreadProcessId(monitor, nullptr);
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
  ASSERT_NE(nullptr, thread);
  qtest::Press(monitor, IDCANCEL);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
  CloseHandle(thread);
}

constexpr int kThreads = 8, kLinesEach = 1000;

DWORD WINAPI LogMany(LPVOID p) {
  const int t = int(reinterpret_cast<INT_PTR>(p));
  for (int i = 0; i < kLinesEach; ++i) {
    wchar_t text[32];
    swprintf(text, 32, L"t%d-%d", t, i);
    g_report->AddInfo(0, DWORD(100 + t), L"C:\\src\\worker.cpp", t, L"Work", text, 0);
  }
  return 0;
}

TEST(BrvtDebugMonitorThreaded, EveryLineOnceAndWholeFromEightThreads) {
  BRVT_ERRORREPORT report;
  g_report = &report;
  ASSERT_TRUE(report.ShowDebugMonitor());
  HWND monitor = report.GetDebugMonitor();
  ASSERT_NE(nullptr, monitor);
  // Shown again, not opened twice.
  EXPECT_TRUE(report.ShowDebugMonitor());
  EXPECT_EQ(monitor, report.GetDebugMonitor());
  report.Init(L"Quenby Monitor Test", L"lkmonitor", L"Version 9");
  Tap(monitor);
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t)
    threads[t] = CreateThread(nullptr, 0, LogMany, reinterpret_cast<LPVOID>(INT_PTR(t)), 0, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kThreads, threads, TRUE, 300000));
  for (HANDLE h : threads) CloseHandle(h);
  ASSERT_TRUE(Flush(monitor));
  const std::vector<std::wstring> lines = MonitorLines(monitor);
  ASSERT_EQ(size_t(4 + kThreads * kLinesEach), lines.size());
  EXPECT_EQ(L"Quenby Monitor Test", lines[0]);
  EXPECT_EQ(L"Version 9", lines[1]);
  EXPECT_EQ(L"", lines[2]);
  EXPECT_TRUE(Contains(lines[3], L"BRVTErrorReport[34]:BRVT_ERRORREPORT::Init - Success")) << lines[3];
  std::vector<int> next(kThreads, 0);  // each thread's lines come in its own order
  for (size_t i = 4; i < lines.size(); ++i) {
    int tid = -1, line = -1, t = -1, n = -1;
    wchar_t expected[128];
    ASSERT_EQ(4, swscanf(lines[i].c_str(), L"[%d] worker[%d]:Work - t%d-%d", &tid, &line, &t, &n)) << lines[i];
    ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
    swprintf(expected, 128, L"[%d] worker[%d]:Work - t%d-%d", 100 + t, t, t, next[t]);
    ASSERT_EQ(expected, lines[i]);
    ++next[t];
  }
  CloseMonitor(monitor);
  EXPECT_EQ(nullptr, report.GetDebugMonitor());
}

DWORD WINAPI LogUntilStopped(LPVOID stop) {
  for (int i = 0; i < 3000 && !*static_cast<volatile LONG*>(stop); ++i)
    g_report->AddInfo(0, GetCurrentThreadId(), L"worker.cpp", i, L"Busy", L"busy", 0);
  return 0;
}

// The monitor's own thread writing a line while others log finishes: no
// thread waits for the monitor while holding the log's lock.
TEST(BrvtDebugMonitorThreaded, LineFromTheMonitorsOwnThreadWhileOthersLog) {
  BRVT_ERRORREPORT report;
  g_report = &report;
  ASSERT_TRUE(report.ShowDebugMonitor());
  HWND monitor = report.GetDebugMonitor();
  Tap(monitor);
  volatile LONG stop = 0;
  HANDLE threads[4];
  for (HANDLE& h : threads) h = CreateThread(nullptr, 0, LogUntilStopped, const_cast<LONG*>(&stop), 0, nullptr);
  int answered = 0;
  for (int i = 0; i < 30; ++i) {
    DWORD_PTR result = 0;
    // A monitor stuck on the log's lock stays stuck: one timeout tells.
    if (!SendMessageTimeoutW(monitor, kLogFromMonitor, 0, 0, SMTO_NORMAL, 20000, &result) || result != 1) break;
    ++answered;
  }
  InterlockedExchange(const_cast<LONG*>(&stop), 1);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(4, threads, TRUE, 60000));
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(30, answered);
  ASSERT_TRUE(Flush(monitor));
  int own = 0;
  for (const std::wstring& l : MonitorLines(monitor)) own += Contains(l, L"monitor[1]:OnOwnThread - own");
  EXPECT_EQ(30, own);
  CloseMonitor(monitor);
}

// After Close the log forgets the window: later lines reach no window, and a
// new monitor shows only what comes after it.
TEST(BrvtDebugMonitor, AfterCloseLinesReachNoWindow) {
  BRVT_ERRORREPORT report;
  g_report = &report;
  ASSERT_TRUE(report.ShowDebugMonitor());
  HWND first = report.GetDebugMonitor();
  report.AddInfo(0, 1, L"a.cpp", 1, L"Before", L"", 0);
  CloseMonitor(first);
  EXPECT_EQ(nullptr, report.GetDebugMonitor());
  EXPECT_FALSE(IsWindow(first));
  report.AddInfo(0, 1, L"a.cpp", 2, L"Between", L"", 0);
  ASSERT_TRUE(report.ShowDebugMonitor());
  HWND second = report.GetDebugMonitor();
  ASSERT_NE(nullptr, second);
  Tap(second);
  report.AddInfo(0, 1, L"a.cpp", 3, L"After", L"", 0);
  ASSERT_TRUE(Flush(second));
  const std::vector<std::wstring> lines = MonitorLines(second);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(L"[1] a[3]:After", lines[0]);
  // The report's end closes the monitor it opened.
}

}  // namespace
