// The Strings page of the properties window over a real file: the time from the
// page's first show to its filled list, and the longest time the page's thread
// took to answer a message meanwhile (a prober thread sends it one every 5 ms).
//
// Two ways of handing the strings to the list are measured on the same file:
//   rows sent    - the loader sends one insertion per string to the list on the
//                  page's thread (what a loader that works "through window
//                  messages" row by row costs);
//   page         - the page as built: the loader hands its whole result over in
//                  one posted message, the list shows it without copying.
// Then a large file ("ABCDE\0" repeated, 256 MiB by default) goes through the
// page: the committed private memory it took at its peak must stay within the
// read limit plus the string budget.
//
//   lk_stringsbench64.exe [file [large MiB]]   (default: the main program's library, 256)
//
// Needs a display. Uses an option key of its own and deletes it at the end.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/stringextract.h"
#include "larkon/inspect/stringspage.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

namespace {

std::wstring g_file;
HANDLE g_shown;
HWND g_target;
volatile LONG g_probing;
double g_worstMs;
ULONGLONG g_peakCommitted;

std::wstring SelfDir() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.rfind(L'\\') + 1);
  return dir;
}

DWORD WINAPI Prober(LPVOID) {
  while (g_probing) {
    const double t0 = bench::NowMs();
    DWORD_PTR r;
    SendMessageTimeoutW(g_target, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &r);
    const double spent = bench::NowMs() - t0;
    if (spent > g_worstMs) g_worstMs = spent;
    const ULONGLONG committed = bench::CommittedPrivate();
    if (committed > g_peakCommitted) g_peakCommitted = committed;
    Sleep(5);
  }
  return 0;
}

struct PROBE {
  HANDLE thread = nullptr;
  void Start(HWND target) {
    g_target = target;
    g_worstMs = 0;
    g_peakCommitted = 0;
    g_probing = 1;
    thread = CreateThread(nullptr, 0, Prober, nullptr, 0, nullptr);
  }
  void Stop() {
    g_probing = 0;
    // The prober ends after its current message.
    for (;;) {
      if (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    CloseHandle(thread);
  }
};

void PumpUntil(HANDLE event) {
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) return;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

// ---- rows sent one by one -------------------------------------------------------------

struct SENDER {
  HWND list;
  std::vector<BYTE> bytes;
  HANDLE done;
  size_t rows;
};

BOOL SendRow(void* context, const wchar_t* text, size_t) {
  auto s = static_cast<SENDER*>(context);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = int(s->rows++);
  item.pszText = const_cast<wchar_t*>(text);
  SendMessageW(s->list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return TRUE;
}

DWORD WINAPI SenderThread(LPVOID param) {
  auto s = static_cast<SENDER*>(param);
  SendMessageW(s->list, WM_SETREDRAW, FALSE, 0);
  larkon::ExtractStrings(s->bytes.data(), s->bytes.size(), *larkon::SystemStringClasses(), SendRow, s);
  SendMessageW(s->list, WM_SETREDRAW, TRUE, 0);
  SetEvent(s->done);
  return 0;
}

bool ReadAll(const std::wstring& path, std::vector<BYTE>* out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  out->resize(size_t(size.QuadPart));
  DWORD got = 0;
  const bool ok = ReadFile(f, out->data(), DWORD(out->size()), &got, nullptr) && got == out->size();
  CloseHandle(f);
  return ok;
}

void RowsSent(HWND parent) {
  SENDER s = {};
  s.list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 300, parent, nullptr,
                           nullptr, nullptr);
  LVCOLUMNW col = {};
  col.mask = LVCF_WIDTH;
  col.cx = 300;
  SendMessageW(s.list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  if (!ReadAll(g_file, &s.bytes)) {
    std::printf("rows sent: cannot read the file\n");
    return;
  }
  s.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PROBE probe;
  probe.Start(parent);
  const double t0 = bench::NowMs();
  HANDLE thread = CreateThread(nullptr, 0, SenderThread, &s, 0, nullptr);
  PumpUntil(s.done);
  const double spent = bench::NowMs() - t0;
  probe.Stop();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("rows sent: %zu strings, %.0f ms to the filled list, slowest answer %.1f ms\n", s.rows, spent,
              g_worstMs);
  CloseHandle(s.done);
  DestroyWindow(s.list);
}

// ---- the page ---------------------------------------------------------------------------

BOOL FilePath(DWORD, wchar_t* path, size_t cch) {
  wcsncpy(path, g_file.c_str(), cch - 1);
  path[cch - 1] = 0;
  return TRUE;
}

void ThroughPage(HWND parent, const char* what) {
  larkon::_PROPERTIESWINDOW record = {};
  record.module = quarl::GetStoredInstance();
  record.processList = &larkon::g_processList;
  record.pid = GetCurrentProcessId();
  HWND page = larkon::g_langModule.LoadDialogParam(IDD_PROP_STRINGS, parent, larkon::StringsPageProc,
                                                   reinterpret_cast<LPARAM>(&record));
  if (!page) {
    std::printf("%s: no page\n", what);
    return;
  }
  const ULONGLONG before = bench::CommittedPrivate();
  PROBE probe;
  probe.Start(page);
  const double t0 = bench::NowMs();
  ShowWindow(page, SW_SHOW);
  PumpUntil(g_shown);
  const double spent = bench::NowMs() - t0;
  probe.Stop();
  const int rows = ListView_GetItemCount(GetDlgItem(page, IDC_STRINGS_LIST));
  wchar_t status[256] = L"";
  if (IsWindowVisible(GetDlgItem(page, IDC_STRINGS_STATUS))) GetDlgItemTextW(page, IDC_STRINGS_STATUS, status, 256);
  std::printf("%s: %d strings, %.0f ms to the filled list, slowest answer %.1f ms, peak committed +%llu MiB%s%ls\n",
              what, rows, spent, g_worstMs,
              (g_peakCommitted > before ? g_peakCommitted - before : 0) >> 20, status[0] ? ", says: " : "", status);
  DestroyWindow(page);
}

bool WriteLarge(const std::wstring& path, size_t mib) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::string chunk;
  while (chunk.size() + 6 <= (1u << 20)) chunk.append("ABCDE\0", 6);
  chunk.resize(1u << 20, 'x');
  bool ok = true;
  for (size_t i = 0; i < mib && ok; ++i) {
    DWORD written = 0;
    ok = WriteFile(f, chunk.data(), DWORD(chunk.size()), &written, nullptr) && written == chunk.size();
  }
  CloseHandle(f);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring dir = SelfDir();
  g_file = argc > 1 ? argv[1] : dir + (sizeof(void*) == 8 ? L"larkonmain64.dll" : L"larkonmain.dll");
  const size_t largeMib = argc > 2 ? size_t(_wtoi(argv[2])) : 256;
  HMODULE module = LoadLibraryExW(
      (dir + (sizeof(void*) == 8 ? L"larkonmain64.dll" : L"larkonmain.dll")).c_str(), nullptr,
      LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::printf("no program library beside the bench\n");
    return 1;
  }
  InitCommonControls();
  quarl::SetStoredInstance(module);
  const std::wstring code = sizeof(void*) == 8 ? L"lk_stringsbench64" : L"lk_stringsbench32";
  quarl::SetAppCode(code.c_str());
  const std::wstring key = L"Software\\Quenby Software\\" + code;
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (!regOptions.Init(HKEY_CURRENT_USER, key.c_str())) return 1;
  larkon::g_langModule.Init(module, L"Larkspan", code.c_str(), 1033);
  quarl::SetCurrentLangID(1033);
  larkon::InitProcessList();

  g_shown = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  larkon::STRINGSPAGE_SEAMS seams = {};
  seams.imagePath = FilePath;
  seams.shown = [](HWND) { SetEvent(g_shown); };
  larkon::SetStringsPageSeams(&seams);
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr, nullptr,
                                nullptr);
  std::printf("file: %ls\n", g_file.c_str());
  RowsSent(parent);
  ThroughPage(parent, "page");

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring large = std::wstring(temp) + code + L"-large.bin";
  if (largeMib && WriteLarge(large, largeMib)) {
    g_file = large;
    std::printf("large file: %zu MiB; read limit %llu MiB, string budget %zu MiB\n", largeMib,
                larkon::kStringsReadLimit >> 20, larkon::kStringListBudget >> 20);
    ThroughPage(parent, "large");
    DeleteFileW(large.c_str());
  }
  DestroyWindow(parent);
  larkon::SetStringsPageSeams(nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  return 0;
}
