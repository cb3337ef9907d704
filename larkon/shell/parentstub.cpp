// The program file. It decides first, with nothing but the kernel loaded, whether
// this copy hands over to its 64-bit twin (a 32-bit copy on a 64-bit system);
// only a copy that runs itself loads the main program's library, and with it the
// suite's libraries and the window system. So the 32-bit copy that merely waits
// for its twin stays as small as a process can be.
#include <windows.h>

#include "larkon/shell/programmain.h"
#include "larkon/shell/twin.h"

namespace {

BOOL ExitCodeOf(HANDLE process, DWORD* code) { return GetExitCodeProcess(process, code); }

// The program's own folder with a backslash; empty when it cannot be learnt.
void ProgramFolder(wchar_t* buf, DWORD cch) {
  DWORD n = GetModuleFileNameW(nullptr, buf, cch);
  if (n == 0 || n >= cch) n = 0;
  while (n > 0 && buf[n - 1] != L'\\' && buf[n - 1] != L'/') --n;
  buf[n] = L'\0';
}

// The message of a missing component, in the user's language, from the window
// system loaded for it alone.
void SayComponentMissing() {
  HMODULE user = LoadLibraryW(L"user32.dll");
  using PFN_MessageBoxW = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  auto box = user ? reinterpret_cast<PFN_MessageBoxW>(reinterpret_cast<void*>(GetProcAddress(user, "MessageBoxW")))
                  : nullptr;
  if (!box) return;
  const bool german = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN;
  const wchar_t* text = german ? L"Eine für die Ausführung von Larkspan benötigte Komponente wurde nicht gefunden.\n"
                                 L"Installieren Sie die Anwendung neu, um dieses Problem zu beheben."
                               : L"A component required for the execution of Larkspan was not found.\n"
                                 L"Reinstall the application to resolve this problem.";
  box(nullptr, text, L"Larkspan", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int showCommand) {
  DWORD code = 0;
  if (larkon::IsRunningUnderWow64() && larkon::StartTwinAndWait(commandLine, &code, ExitCodeOf)) return int(code);

  wchar_t path[MAX_PATH + 32];
  ProgramFolder(path, MAX_PATH);
  const wchar_t* name = LK_MAIN_LIBRARY;
  size_t at = 0;
  while (path[at]) ++at;
  for (; *name && at + 1 < sizeof path / sizeof *path; ++name) path[at++] = *name;
  path[at] = L'\0';
  HMODULE library = LoadLibraryW(path);
  auto run = library ? reinterpret_cast<PFN_LarkonMain>(reinterpret_cast<void*>(GetProcAddress(library, "LarkonMain")))
                     : nullptr;
  if (!run) {
    SayComponentMissing();
    return 1157;
  }
  return run(library, commandLine, showCommand);
}
