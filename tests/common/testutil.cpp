#include "tests/common/testutil.h"

#include <cstdlib>
#include <cwctype>
#include <map>

#include "quarl/base/strfmt.h"

namespace testutil {

std::map<std::wstring, ChildMain>& Roles() {
  static std::map<std::wstring, ChildMain> roles;
  return roles;
}

ChildRole::ChildRole(const wchar_t* role, ChildMain fn) { Roles()[role] = fn; }

namespace {

DWORD WINAPI SecondThread(LPVOID release) {
  WaitForSingleObject(static_cast<HANDLE>(release), 600000);
  return 0;
}

// The shared waiting child: "<base>-ready" is set once both threads run,
// "<base>-release" lets it end.
int WaitingChild(const wchar_t* base) {
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(base) + L"-ready").c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(base) + L"-release").c_str());
  if (!ready || !release) return 2;
  HANDLE second = CreateThread(nullptr, 0, SecondThread, release, 0, nullptr);
  if (!second) return 2;
  SetEvent(ready);
  return WaitForSingleObject(release, 600000) == WAIT_OBJECT_0 ? 0 : 3;
}

ChildRole waitingRole(L"wait", WaitingChild);

}  // namespace

std::wstring SelfPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring SelfDir() {
  std::wstring p = SelfPath();
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

bool Child::Start(const wchar_t* role, const wchar_t* arg) {
  return StartCommand(L"\"" + SelfPath() + L"\" --lk-child=" + role + L" " + arg);
}

bool Child::StartCommand(const std::wstring& commandLine, const wchar_t* workingDir) {
  cmd_ = commandLine;
  std::wstring buf = commandLine;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  return CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir, &si, &pi_) != 0;
}

DWORD Child::WaitExit(DWORD timeoutMs) {
  if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

bool Child::StartWaiting(const std::wstring& program) {
  static volatile LONG serial;
  std::wstring base = BitnessName(L"lk-waiter-") + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(InterlockedIncrement(&serial));
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (base + L"-ready").c_str());
  if (release_) CloseHandle(release_);
  release_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"-release").c_str());
  bool ok = ready && release_ &&
            (program.empty() ? Start(L"wait", base.c_str())
                             : StartCommand(L"\"" + program + L"\" --lk-child=wait " + base));
  HANDLE both[2] = {ready, pi_.hProcess};
  // The child may end instead (a program without the role): no waiting for ever.
  ok = ok && WaitForMultipleObjects(2, both, FALSE, 300000) == WAIT_OBJECT_0;
  if (ready) CloseHandle(ready);
  return ok;
}

void Child::Release() {
  if (release_) SetEvent(release_);
}

Child::~Child() {
  if (release_) CloseHandle(release_);
  if (!pi_.hProcess) return;
  if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(pi_.hProcess, 1);
    WaitForSingleObject(pi_.hProcess, 5000);
  }
  CloseHandle(pi_.hThread);
  CloseHandle(pi_.hProcess);
}

bool SlowProcessStart() {
  if (sizeof(void*) != 4) return false;
  wchar_t v[8];
  return GetEnvironmentVariableW(L"LK_SLOW32", v, 8) > 0 && v[0] == L'1';
}

std::wstring BitnessName(const wchar_t* base) {
  return std::wstring(base) + (sizeof(void*) == 8 ? L"64" : L"32");
}

namespace {
std::wstring FileNameFor(const wchar_t* name32, bool wide) {
  std::wstring name(name32);
  if (!wide) return name;
  // Mirrors the build's naming rule (cmake/Larkon.cmake, lk_output_name).
  const size_t dot = name.rfind(L'.');
  std::wstring stem = name.substr(0, dot), ext = dot == std::wstring::npos ? L"" : name.substr(dot);
  if (stem.size() >= 2 && stem.compare(stem.size() - 2, 2, L"86") == 0) {
    stem.replace(stem.size() - 2, 2, L"64");
  } else {
    for (wchar_t& c : stem) c = static_cast<wchar_t>(towlower(c));
    stem += L"64";
  }
  return stem + ext;
}

}  // namespace

std::wstring BuildFileName(const wchar_t* name32) { return FileNameFor(name32, sizeof(void*) == 8); }
std::wstring OtherBuildFileName(const wchar_t* name32) { return FileNameFor(name32, sizeof(void*) == 4); }

std::wstring BuildFilePath(const wchar_t* name32) { return SelfDir() + BuildFileName(name32); }

}  // namespace testutil

namespace testutil {

namespace {
thread_local ModalRun* t_run;
}  // namespace

ModalRun::ModalRun(Fn fn, void* context) : fn_(fn), context_(context) {
  InitializeCriticalSection(&lock_);
  signal_ = CreateSemaphoreW(nullptr, 0, 64, nullptr);
  thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
}

ModalRun::~ModalRun() {
  if (Finish() == -1 && !done_) {
    // A test that failed before dismissing its dialog: close what is open.
    EnterCriticalSection(&lock_);
    for (int i = 0; i < activated_; ++i) PostMessageW(windows_[i], WM_COMMAND, IDCANCEL, 0);
    LeaveCriticalSection(&lock_);
    Finish();
  }
  if (thread_) CloseHandle(thread_);
  CloseHandle(signal_);
  DeleteCriticalSection(&lock_);
}

// An activation comes while the window is being shown, before its modal loop
// runs: a test that read it then could find its pages not yet shown. The window
// is handed over when the thread next takes a message.
LRESULT CALLBACK ModalRun::Cbt(int code, WPARAM wp, LPARAM lp) {
  ModalRun* self = t_run;
  if (code == HCBT_ACTIVATE && self) {
    HWND w = reinterpret_cast<HWND>(wp);
    EnterCriticalSection(&self->lock_);
    bool seen = false;
    for (int i = 0; i < self->activated_; ++i) seen = seen || self->windows_[i] == w;
    if (!seen && self->activated_ < 16) self->windows_[self->activated_++] = w;
    LeaveCriticalSection(&self->lock_);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK ModalRun::GetMsg(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && t_run) t_run->HandOver();
  return CallNextHookEx(nullptr, code, wp, lp);
}

void ModalRun::HandOver() {
  EnterCriticalSection(&lock_);
  for (; queued_ < activated_; ++queued_) ReleaseSemaphore(signal_, 1, nullptr);
  LeaveCriticalSection(&lock_);
}

DWORD WINAPI ModalRun::Thread(LPVOID p) {
  auto self = static_cast<ModalRun*>(p);
  t_run = self;
  HHOOK hook = SetWindowsHookExW(WH_CBT, Cbt, nullptr, GetCurrentThreadId());
  HHOOK taken = SetWindowsHookExW(WH_GETMESSAGE, GetMsg, nullptr, GetCurrentThreadId());
  INT_PTR r = self->fn_(self->context_);
  UnhookWindowsHookEx(taken);
  UnhookWindowsHookEx(hook);
  t_run = nullptr;
  self->HandOver();
  EnterCriticalSection(&self->lock_);
  self->result_ = r;
  self->done_ = true;
  LeaveCriticalSection(&self->lock_);
  ReleaseSemaphore(self->signal_, 1, nullptr);
  return 0;
}

HWND ModalRun::NextWindow(DWORD timeoutMs) {
  for (;;) {
    EnterCriticalSection(&lock_);
    HWND w = taken_ < queued_ ? windows_[taken_++] : nullptr;
    const bool done = done_;
    LeaveCriticalSection(&lock_);
    if (w || done) return w;
    if (WaitForSingleObject(signal_, timeoutMs) != WAIT_OBJECT_0) return nullptr;
  }
}

INT_PTR ModalRun::Finish(DWORD timeoutMs) {
  if (thread_ && WaitForSingleObject(thread_, timeoutMs) != WAIT_OBJECT_0) return -1;
  return result_;
}

std::vector<COLORREF> ScreenPixels(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = rc.right;
  bi.bmiHeader.biHeight = -rc.bottom;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(window);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const COLORREF* p = static_cast<const COLORREF*>(bits);
  std::vector<COLORREF> out(p, p + size_t(rc.right) * size_t(rc.bottom));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(dib);
  ReleaseDC(window, screen);
  return out;
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return L"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SaveWindowPicture(HWND wnd, const std::wstring& path) {
  RECT rc;
  GetWindowRect(wnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC src = GetWindowDC(wnd);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, src, 0, 0, SRCCOPY);
  GdiFlush();
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + DWORD(w) * DWORD(h) * 4;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(file, &fh, sizeof fh, &written, nullptr);
  WriteFile(file, &bi.bmiHeader, sizeof bi.bmiHeader, &written, nullptr);
  WriteFile(file, bits, DWORD(w) * DWORD(h) * 4, &written, nullptr);
  CloseHandle(file);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(wnd, src);
}

void PumpMessagesFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

namespace {
std::function<void()> g_onWindowThread;
constexpr LPARAM kRunMark = 0x4C4C;
LRESULT CALLBACK RunMarked(int code, WPARAM wp, LPARAM lp) {
  auto msg = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && msg->message == WM_NULL && msg->lParam == kRunMark && g_onWindowThread) g_onWindowThread();
  return CallNextHookEx(nullptr, code, wp, lp);
}
}  // namespace

void OnWindowThread(HWND window, std::function<void()> fn) {
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, RunMarked, nullptr, GetWindowThreadProcessId(window, nullptr));
  g_onWindowThread = std::move(fn);
  SendMessageW(window, WM_NULL, 0, kRunMark);
  g_onWindowThread = nullptr;
  UnhookWindowsHookEx(hook);
}

void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    --it;
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace testutil
