#include "larkon/shell/processactions.h"

#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "kinetra/processlist.h"
#include "kinetra/procctl.h"
#include "kinetra/procmem.h"
#include "larkon/shell/confirmdialog.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/shellui.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

// ---- the real system ------------------------------------------------------------

BOOL RealCreationOf(DWORD pid, ULONGLONG* created) {
  TL_PROCESSNULLLIST snapshot;
  if (!snapshot.Create()) return FALSE;
  const int i = snapshot.SearchForPID(pid);
  if (i < 0) return FALSE;
  *created = snapshot.GetItemCreateTime(i);
  return TRUE;
}

BOOL RealCreateProcess(const wchar_t* application, wchar_t* commandLine, PROCESS_INFORMATION* started) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, started);
}

BOOL RealExitWindows(UINT flags) { return ExitWindowsEx(flags, 0); }

// The shell's handlers are apartment objects and may take their time: each
// request runs on a short thread of its own in a single-threaded apartment,
// which frees the request.
struct SHELLREQUEST {
  BOOL properties;  // the properties sheet, else the default action
  wchar_t path[1];  // as long as the path
};

DWORD WINAPI ShellRequestThread(LPVOID param) {
  auto request = static_cast<SHELLREQUEST*>(param);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (request->properties) {
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_INVOKEIDLIST;
    sei.lpVerb = L"properties";
    sei.lpFile = request->path;
    sei.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&sei);
  } else {
    ShellExecuteW(nullptr, nullptr, request->path, nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  HeapFree(GetProcessHeap(), 0, request);
  return 0;
}

BOOL StartShellRequest(const wchar_t* path, BOOL properties) {
  const size_t n = wcslen(path) + 1;
  auto request = static_cast<SHELLREQUEST*>(
      HeapAlloc(GetProcessHeap(), 0, offsetof(SHELLREQUEST, path) + n * sizeof(wchar_t)));
  if (!request) return FALSE;
  request->properties = properties;
  quarl::CopyW(request->path, n, path);
  HANDLE thread = CreateThread(nullptr, 0, ShellRequestThread, request, 0, nullptr);
  if (!thread) {
    HeapFree(GetProcessHeap(), 0, request);  // the thread never got it
    return FALSE;
  }
  CloseHandle(thread);
  return TRUE;
}

BOOL RealOpenFolder(const wchar_t* folder) { return StartShellRequest(folder, FALSE); }

BOOL RealSetWorkingSet(DWORD pid, SIZE_T minimum, SIZE_T maximum) {
  return PRM_SetProcessWorkingSetSize(pid, minimum, maximum);
}

const PROCESSACTION_ENV kRealEnv = {RealCreationOf, RealCreateProcess, RealExitWindows, RealOpenFolder,
                                    RealSetWorkingSet};
const PROCESSACTION_ENV* g_env = &kRealEnv;

// ---- failures -----------------------------------------------------------------------

void Fail(HWND owner, UINT text, UINT caption) { ShowWarningIds(owner, 0, text, caption); }

void FailWithSystemText(HWND owner, DWORD error, UINT heading, const wchar_t* caption) {
  wchar_t message[256] = L"";
  // Inserts are left as they are: some messages carry "%1".
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message, 256,
                      nullptr))
    quarl::FormatW(message, 256, L"%u", error);
  wchar_t h[256] = L"";
  if (heading) quarl::CopyW(h, 256, g_langModule.GetLangString(heading));
  ShowWarning(owner, h, message, caption);
}

BOOL ResumeCommand(HWND owner, const PROCESSREF& ref) {
  if (!PRM_IsProcessSuspended(ref.pid)) {
    Fail(owner, IDS_NOT_PAUSED, IDS_RESUME_CAPTION);
    return FALSE;
  }
  if (!IsSameProcess(ref) || !PRM_ResumeProcess(ref.pid)) {
    Fail(owner, IDS_RESUME_FAILED, IDS_RESUME_CAPTION);
    return FALSE;
  }
  return TRUE;
}

BOOL PauseCommand(HWND owner, const PROCESSREF& ref) {
  if (ref.pid == GetCurrentProcessId()) {
    Fail(owner, IDS_PAUSE_SELF, IDS_PAUSE_CAPTION);
    return FALSE;
  }
  if (ref.pid == kNoProcess) {
    Fail(owner, IDS_PAUSE_FAILED, IDS_PAUSE_CAPTION);
    return FALSE;
  }
  if (!ConfirmProcessCommand(owner, IDD_CONFIRM_SUSPEND, ref.pid)) return FALSE;
  if (!IsSameProcess(ref) || !PRM_SuspendProcess(ref.pid)) {
    Fail(owner, IDS_PAUSE_FAILED, IDS_PAUSE_CAPTION);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

const PROCESSACTION_ENV& RealProcessActionEnv() { return kRealEnv; }
void SetProcessActionEnv(const PROCESSACTION_ENV* env) { g_env = env ? env : &kRealEnv; }
const PROCESSACTION_ENV& ProcessActionEnv() { return *g_env; }

PROCESSREF ProcessRefOf(TL_PROCESSLIST* list, DWORD pid) {
  PROCESSREF ref = {kNoProcess, 0};
  if (!list || pid == kNoProcess) return ref;
  list->HoldPasses();
  const int index = list->GetItemByPID(pid);
  if (index >= 0) ref = {pid, list->GetItemCreateTime(index)};
  list->ReleasePasses();
  return ref;
}

BOOL IsSameProcess(const PROCESSREF& ref) {
  if (ref.pid == kNoProcess) return FALSE;
  ULONGLONG created = 0;
  if (!g_env->creationOf(ref.pid, &created)) return FALSE;
  return !ref.created || created == ref.created;
}

BOOL TerminateProcessCommand(HWND owner, const PROCESSREF& ref) {
  if (ref.pid != kNoProcess && !ConfirmProcessCommand(owner, IDD_CONFIRM_TERMINATE, ref.pid)) return FALSE;
  // Checked after the dialog: the process may have ended, and its ID come back,
  // while the user read it.
  if (!IsSameProcess(ref) || !PRM_TerminateProcess(ref.pid)) {
    Fail(owner, IDS_TERMINATE_FAILED, IDS_TERMINATE_CAPTION);
    return FALSE;
  }
  return TRUE;
}

BOOL PauseOrResumeCommand(HWND owner, const PROCESSREF& ref) {
  if (ref.pid != kNoProcess && PRM_IsProcessSuspended(ref.pid)) return ResumeCommand(owner, ref);
  return PauseCommand(owner, ref);
}

BOOL PriorityCommand(HWND owner, const PROCESSREF& ref, UINT command) {
  const DWORD priorityClass = PriorityOfCommand(command);
  if (!priorityClass) return FALSE;
  if (!IsSameProcess(ref) || !PRM_SetProcessPriority(ref.pid, priorityClass)) {
    Fail(owner, IDS_PRIORITY_FAILED, IDS_PRIORITY_CAPTION);
    return FALSE;
  }
  // The list asks a class only every few passes unless told.
  g_processList.PriorityChanged(ref.pid);
  return TRUE;
}

BOOL PageOutCommand(HWND owner, const PROCESSREF& ref) {
  if (ref.pid != kNoProcess && !ConfirmProcessCommand(owner, IDD_CONFIRM_PAGE_OUT, ref.pid)) return FALSE;
  // All ones in the width of a size: 0xFFFFFFFF would be a 4 GiB limit in 64 bits.
  if (!IsSameProcess(ref) || !g_env->setWorkingSet(ref.pid, PRM_PAGE_OUT, PRM_PAGE_OUT)) {
    Fail(owner, IDS_PAGE_OUT_FAILED, IDS_PAGE_OUT_CAPTION);
    return FALSE;
  }
  return TRUE;
}

BOOL RestartCommand(HWND owner, const PROCESSREF& ref) {
  wchar_t caption[128];
  quarl::CopyW(caption, 128, g_langModule.GetLangString(IDS_RESTART_CAPTION));
  // The whole line, read fresh from the process; the list keeps only its start.
  constexpr size_t kLineChars = 32768 + 1;
  std::vector<wchar_t> line(kLineChars, 0);
  if (ref.pid == kNoProcess || !IsSameProcess(ref) ||
      !PDM_GetProcessCmdLine(ref.pid, line.data(), DWORD(kLineChars * sizeof(wchar_t))))
    line[0] = 0;
  UINT refusal = 0;
  switch (CheckRestartLine(line.data(), kLineChars, ref.pid, GetCurrentProcessId())) {
    case RESTARTLINE::Usable: break;
    case RESTARTLINE::Self: refusal = IDS_RESTART_SELF; break;
    case RESTARTLINE::Empty: refusal = IDS_RESTART_NO_LINE; break;
    case RESTARTLINE::Cut: refusal = IDS_RESTART_CUT_LINE; break;
  }
  if (refusal) {
    ShowWarningIds(owner, IDS_RESTART_FAILED, refusal, IDS_RESTART_CAPTION);
    return FALSE;
  }
  // The image is named as the program: an unquoted path with blanks in the line
  // must not start another program that its first word happens to name.
  wchar_t image[MAX_PATH * 2] = L"";
  if (!PDM_GetProcessPath(ref.pid, image, sizeof image) || GetFileAttributesW(image) == INVALID_FILE_ATTRIBUTES)
    image[0] = 0;
  HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, ref.pid);
  if (!TerminateProcessCommand(owner, ref)) {
    if (old) CloseHandle(old);
    return FALSE;
  }
  // A program that allows one copy only would meet its dying predecessor.
  if (old) {
    WaitForSingleObject(old, kRestartEndWaitMs);
    CloseHandle(old);
  }
  PROCESS_INFORMATION pi = {};
  if (!g_env->createProcess(image[0] ? image : nullptr, line.data(), &pi)) {
    FailWithSystemText(owner, GetLastError(), IDS_RESTART_FAILED, caption);
    return FALSE;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return TRUE;
}

BOOL OpenFolderCommand(const PROCESSREF& ref) {
  if (ref.pid == kNoProcess) return FALSE;
  wchar_t path[1024] = L"";
  g_processList.HoldPasses();
  const int index = g_processList.GetItemByPID(ref.pid);
  if (index >= 0 && (!ref.created || g_processList.GetItemCreateTime(index) == ref.created))
    if (const wchar_t* p = g_processList.GetItemPathName(index)) quarl::CopyW(path, 1024, p);
  g_processList.ReleasePasses();
  wchar_t folder[1024];
  if (!path[0] || !ContainingFolder(path, folder, 1024)) return FALSE;
  return g_env->openFolder(folder);
}

BOOL ResumeAllCommand(HWND owner) {
  if (PRM_ResumeAll()) return TRUE;
  Fail(owner, IDS_RESUME_ALL_FAILED, IDS_RESUME_ALL_CAPTION);
  return FALSE;
}

BOOL SystemCommand(HWND owner, UINT command) {
  const SYSTEMCOMMAND* c = FindSystemCommand(command);
  if (!c) return FALSE;
  wchar_t question[256], caption[256];
  quarl::CopyW(question, 256, g_langModule.GetLangString(c->question));
  quarl::CopyW(caption, 256, quarl::GetAppName());
  if (AskUser(owner, question, caption, MB_YESNO | MB_ICONWARNING) != IDYES) return FALSE;
  if (g_env->exitWindows(c->flags)) return TRUE;
  FailWithSystemText(owner, GetLastError(), 0, caption);
  return FALSE;
}

BOOL ShowShellProperties(const wchar_t* path) { return StartShellRequest(path, TRUE); }

}  // namespace larkon
