#include "tests/quarl/crashfixture.h"

extern "C" __attribute__((noinline)) int Level2(int x) { asm volatile(".fill 32,1,0x90"); return x * 3 + 1; }
const int qtest::kLevel2Line = __LINE__ - 1;

extern "C" __attribute__((noinline)) void BigFunction() { asm volatile(".fill 6000,1,0x90"); }

extern "C" __attribute__((noinline)) void WriteFault(volatile int* target) {
  asm volatile(".fill 16,1,0x90");
  *target = 0x20;
}
const int qtest::kWriteFaultLine = __LINE__ - 2;

// Big frames and work after the call: the calls can neither be merged nor
// turned into a loop. Nothing ever sets the flag.
static volatile int g_bottom;
extern "C" __attribute__((noinline, optimize("no-optimize-sibling-calls"))) int Recurse(int depth) {
  if (g_bottom) return depth;
  volatile char frame[1024];  // below a page: no stack probe, the fault lies in this function
  frame[depth % 1024] = char(depth);
  return Recurse(depth + 1) + frame[(depth * 7) % 1024];
}

namespace qtest {
namespace {

struct Search {
  DWORD pid;
  HWND first;
  int count;
};

BOOL CALLBACK OneWindow(HWND window, LPARAM p) {
  auto s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[16];
  if (pid == s->pid && IsWindowVisible(window) && GetClassNameW(window, cls, 16) && wcscmp(cls, L"#32770") == 0) {
    if (!s->first) s->first = window;
    ++s->count;
  }
  return TRUE;
}

}  // namespace

HWND FindDialogOf(DWORD pid, int* count) {
  Search s{pid, nullptr, 0};
  EnumWindows(OneWindow, reinterpret_cast<LPARAM>(&s));
  if (count) *count = s.count;
  return s.first;
}

HWND WaitForDialogOf(testutil::Child& child, DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs;) {
    if (HWND w = FindDialogOf(child.Pid())) return w;
    if (WaitForSingleObject(child.Handle(), 50) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

std::wstring ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return L"<no control>";
  static wchar_t text[100000];
  text[0] = 0;
  DWORD_PTR got = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 10000, &got);
  return text;
}

std::wstring TitleOf(HWND window) {
  wchar_t text[512] = L"";
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 10000, &got);
  return text;
}

void Press(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

}  // namespace qtest
