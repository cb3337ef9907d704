#include "dovrak/errorreport.h"

#include "dovrak/libstart.h"
#include "quarl/base/reslang.h"
#include "quarl/base/strfmt.h"
#include "resources/dovrak86_ids.h"

struct BRVT_ERRORREPORT::PENDINGLINE {
  PENDINGLINE* next;
  wchar_t text[1];
};

namespace {

// The monitor's message to take the queued lines.
constexpr UINT WM_BRVT_TAKELINES = WM_USER + 11;

template <class Line>
void FreeLines(Line* line) {
  while (line) {
    Line* next = line->next;
    HeapFree(GetProcessHeap(), 0, line);
    line = next;
  }
}

}  // namespace

BRVT_ERRORREPORT::BRVT_ERRORREPORT()
    : monitor(nullptr), pendingFirst(nullptr), pendingLast(nullptr), logFile(nullptr) {
  InitializeCriticalSection(&lock);
  logFileName[0] = 0;
}

BRVT_ERRORREPORT::~BRVT_ERRORREPORT() {
  // The monitor tells this object of its end: it must end before the object.
  EnterCriticalSection(&lock);
  HWND open = monitor;
  LeaveCriticalSection(&lock);
  if (open) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(open, WM_COMMAND, IDCANCEL, 0, SMTO_NORMAL, 10000, &result);
  }
  DeleteCriticalSection(&lock);
}

BRVT_ERRORREPORT& BRVT_ERRORREPORT::operator=(const BRVT_ERRORREPORT& other) {
  // The lock itself is not copied: a copied critical section would share the
  // original's internal state and corrupt both.
  EnterCriticalSection(&lock);
  logFile = other.logFile;
  quarl::CopyW(logFileName, 300, other.logFileName);
  LeaveCriticalSection(&lock);
  return *this;
}

void BRVT_ERRORREPORT::SetLogFile(HANDLE file) {
  EnterCriticalSection(&lock);
  logFile = file;
  LeaveCriticalSection(&lock);
}

BOOL BRVT_ERRORREPORT::Init(const wchar_t* fullName, const wchar_t* internalName, const wchar_t* versionText) {
  EnterCriticalSection(&lock);
  if (monitor) {
    PostLine(fullName ? fullName : L"");
    PostLine(versionText ? versionText : L"");
    PostLine(L"");
  }
  LeaveCriticalSection(&lock);
  SYSTEMTIME t;
  GetLocalTime(&t);
  quarl::FormatW(logFileName, 300, L"%s_Log_%.4d%.2d%.2d_%.2d%.2d%.2d.log", internalName ? internalName : L"",
                 t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  AddInfo(0, GetCurrentThreadId(), L"BRVTErrorReport", 34, L"BRVT_ERRORREPORT::Init", L"Success", 0);
  return TRUE;
}

void BRVT_ERRORREPORT::FormatLine(wchar_t* buf, size_t cch, DWORD threadId, const wchar_t* sourcePath, int line,
                                  const wchar_t* function, const wchar_t* text, DWORD errorCode) {
  // The source path's last component without its extension.
  wchar_t source[256];
  quarl::CopyW(source, 256, sourcePath ? sourcePath : L"");
  wchar_t* name = source;
  for (wchar_t* p = source; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  wchar_t* dot = nullptr;
  for (wchar_t* p = name; *p; ++p)
    if (*p == L'.') dot = p;
  if (dot) *dot = 0;

  if (cch > kLineChars) cch = kLineChars;
  quarl::FormatW(buf, cch, L"[%d] %s[%i]:%s", int(threadId), name, line, function ? function : L"");
  size_t used = wcslen(buf);
  if (text && *text) {
    quarl::FormatW(buf + used, cch - used, L" - %s", text);
    used += wcslen(buf + used);
  }
  if (errorCode) quarl::FormatW(buf + used, cch - used, L" - %d", int(errorCode));
}

BOOL BRVT_ERRORREPORT::AddInfo(DWORD, DWORD threadId, const wchar_t* sourcePath, int line, const wchar_t* function,
                               const wchar_t* text, DWORD errorCode) {
  EnterCriticalSection(&lock);
  wchar_t whole[kLineChars + 2];
  FormatLine(whole, kLineChars, threadId, sourcePath, line, function, text, errorCode);
  // Posted, never sent: a send waits for the monitor's thread, which may itself
  // be waiting for this lock to write a line of its own.
  if (monitor) PostLine(whole);
  if (logFile) {
    // The system's ANSI code page, at most 380 bytes with the line end: a text
    // that does not fit (possible only with a multi-byte code page) loses
    // characters from its end, never the line end.
    char bytes[380];
    int n = 0;
    for (size_t take = wcslen(whole); take > 0 && n == 0; --take)
      n = WideCharToMultiByte(CP_ACP, 0, whole, int(take), bytes, sizeof bytes - 2, nullptr, nullptr);
    bytes[n++] = '\r';
    bytes[n++] = '\n';
    DWORD written = 0;
    WriteFile(logFile, bytes, DWORD(n), &written, nullptr);
  }
  SetLastError(0);
  LeaveCriticalSection(&lock);
  return TRUE;
}

BOOL BRVT_ERRORREPORT::LogUser(DWORD category, const wchar_t*, const wchar_t* text, const wchar_t* sourcePath,
                               int line, const wchar_t* function) {
  DWORD error = GetLastError();
  return AddInfo(category, GetCurrentThreadId(), sourcePath, line, function, text, error);
}

// ---- the debug monitor -------------------------------------------------------------

void BRVT_ERRORREPORT::PostLine(const wchar_t* text) {
  const size_t chars = wcslen(text) + 1;
  auto line = static_cast<PENDINGLINE*>(
      HeapAlloc(GetProcessHeap(), 0, offsetof(PENDINGLINE, text) + chars * sizeof(wchar_t)));
  if (!line) return;
  line->next = nullptr;
  memcpy(line->text, text, chars * sizeof(wchar_t));
  const bool wake = pendingFirst == nullptr;
  if (pendingLast)
    pendingLast->next = line;
  else
    pendingFirst = line;
  pendingLast = line;
  if (wake) PostMessageW(monitor, WM_BRVT_TAKELINES, 0, 0);
}

INT_PTR CALLBACK BRVT_ERRORREPORT::MonitorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto self = reinterpret_cast<BRVT_ERRORREPORT*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // From here on every line comes here; set under the lock, so no line is
      // posted to a window that is not yet (or no longer) the monitor.
      EnterCriticalSection(&self->lock);
      self->monitor = dialog;
      LeaveCriticalSection(&self->lock);
      return TRUE;
    }
    case WM_BRVT_ADDLINE: {
      if (const auto text = reinterpret_cast<const wchar_t*>(lParam)) {
        HWND list = GetDlgItem(dialog, IDC_BRVT_LINES);
        const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, lParam);
        if (index >= 0) SendMessageW(list, LB_SETTOPINDEX, WPARAM(index), 0);
      }
      return TRUE;
    }
    case WM_BRVT_TAKELINES: {
      // The lock is held only to take the queue: nobody holding it ever waits
      // for this thread.
      auto self = reinterpret_cast<BRVT_ERRORREPORT*>(GetWindowLongPtrW(dialog, DWLP_USER));
      EnterCriticalSection(&self->lock);
      PENDINGLINE* lines = self->pendingFirst;
      self->pendingFirst = self->pendingLast = nullptr;
      LeaveCriticalSection(&self->lock);
      HWND list = GetDlgItem(dialog, IDC_BRVT_LINES);
      SendMessageW(list, WM_SETREDRAW, FALSE, 0);
      LRESULT index = LB_ERR;
      for (PENDINGLINE* l = lines; l; l = l->next)
        index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l->text));
      if (index >= 0) SendMessageW(list, LB_SETTOPINDEX, WPARAM(index), 0);
      SendMessageW(list, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(list, nullptr, TRUE);
      FreeLines(lines);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        DestroyWindow(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      // The handle is forgotten before the window goes: a later line must not
      // reach whatever window gets its handle value next.
      auto self = reinterpret_cast<BRVT_ERRORREPORT*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (self) {
        EnterCriticalSection(&self->lock);
        if (self->monitor == dialog) self->monitor = nullptr;
        PENDINGLINE* lines = self->pendingFirst;
        self->pendingFirst = self->pendingLast = nullptr;
        LeaveCriticalSection(&self->lock);
        FreeLines(lines);
      }
      PostQuitMessage(0);
      return FALSE;
    }
  }
  return FALSE;
}

namespace {

struct MonitorStart {
  BRVT_ERRORREPORT* report;
  HANDLE ready;
  HWND window;
};

}  // namespace

// The monitor's own thread and message loop: it answers whatever thread logs,
// whether or not that thread pumps messages.
DWORD WINAPI BRVT_ERRORREPORT::MonitorThread(LPVOID param) {
  auto start = static_cast<MonitorStart*>(param);
  HWND dialog = quarl::base::CreateDialogOfLanguage(g_brvtModule, MAKEINTRESOURCEW(IDD_BRVT_MONITOR),
                                                    BrvtDiagnosticsLanguage(), nullptr, MonitorProc,
                                                    reinterpret_cast<LPARAM>(start->report));
  start->window = dialog;
  SetEvent(start->ready);  // start is gone after this
  if (!dialog) return 1;
  ShowWindow(dialog, SW_SHOWNORMAL);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return 0;
}

BOOL BRVT_ERRORREPORT::ShowDebugMonitor() {
  EnterCriticalSection(&lock);
  HWND open = monitor;
  LeaveCriticalSection(&lock);
  if (open) {
    ShowWindowAsync(open, SW_SHOWNORMAL);
    return TRUE;
  }
  MonitorStart start{this, CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
  if (!start.ready) return FALSE;
  HANDLE thread = CreateThread(nullptr, 0, MonitorThread, &start, 0, nullptr);
  if (thread) {
    WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(start.ready);
  return start.window != nullptr;
}

BOOL BRVT_ERRORREPORT::CloseDebugMonitor() { return TRUE; }

HWND BRVT_ERRORREPORT::GetDebugMonitor() {
  EnterCriticalSection(&lock);
  HWND open = monitor;
  LeaveCriticalSection(&lock);
  return open;
}
