#include "larkon/shell/rundialog.h"

#include <commdlg.h>
#include <lmcons.h>
#include <objbase.h>
#include <shellapi.h>

#include "larkon/shell/inspectopener.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/reslang.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

constexpr wchar_t kHistoryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// What the dialog reads from its command box, terminator included; the box
// takes one character less, so what is shown is what runs.
constexpr int kCommandChars = 1024;

HINSTANCE RealShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                           DWORD* error) {
  SetLastError(0);
  HINSTANCE r = ShellExecuteW(owner, verb, file, parameters, nullptr, SW_SHOWNORMAL);
  *error = GetLastError();
  return r;
}
BOOL RealGetOpenFileName(OPENFILENAMEW* request) { return GetOpenFileNameW(request); }
LONG RealOpenHistory(HKEY* key) { return RegOpenKeyExW(HKEY_CURRENT_USER, kHistoryKey, 0, KEY_READ, key); }
BOOL RealFoundOnPath(const wchar_t* file) {
  wchar_t found[MAX_PATH];
  const DWORD n = SearchPathW(nullptr, file, L".exe", MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH;
}
BOOL RealIsVistaOrLater() { return quarl::IsOSVistaOrHigher(); }

const RUNDIALOG_ENV kRealEnv = {RealShellExecute, RealGetOpenFileName, RealOpenHistory, RealFoundOnPath,
                                RealIsVistaOrLater};
const RUNDIALOG_ENV* g_env = &kRealEnv;

// "&" shown as itself on a button.
void DoubleAmpersands(const wchar_t* text, wchar_t* out, size_t cch) {
  size_t o = 0;
  for (; *text && o + 1 < cch; ++text) {
    if (*text == L'&') {
      if (o + 2 >= cch) break;
      out[o++] = L'&';
    }
    out[o++] = *text;
  }
  out[o] = 0;
}

void AddToCombo(void* context, const wchar_t* text) {
  SendMessageW(static_cast<HWND>(context), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void InitRunDialog(HWND dlg, RUNDIALOGRECORD* record) {
  if (record) {
    record->dialog = dlg;
    // The dialog has no owner (its thread is not the main window's); it opens
    // over the main window instead.
    RECT over, own;
    if (record->owner && IsWindowVisible(record->owner) && !IsIconic(record->owner) &&
        GetWindowRect(record->owner, &over) && GetWindowRect(dlg, &own))
      SetWindowPos(dlg, nullptr, over.left + ((over.right - over.left) - (own.right - own.left)) / 2,
                   over.top + ((over.bottom - over.top) - (own.bottom - own.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  wchar_t user[UNLEN + 1] = {};
  DWORD userChars = UNLEN + 1;
  if (!GetUserNameW(user, &userChars)) user[0] = 0;
  user[UNLEN] = 0;
  wchar_t shown[2 * UNLEN + 1], format[512], text[512];
  DoubleAmpersands(user, shown, 2 * UNLEN + 1);
  quarl::CopyW(format, 512, g_langModule.GetLangString(IDS_RUN_CURRENTUSER));
  quarl::FormatW(text, 512, format, shown);
  SetDlgItemTextW(dlg, IDC_RUN_CURRENTUSER, text);
  quarl::Embold(dlg, IDC_RUN_CURRENTUSER);
  CheckRadioButton(dlg, IDC_RUN_CURRENTUSER, IDC_RUN_OTHERUSER, IDC_RUN_CURRENTUSER);
  if (g_env->isVistaOrLater()) {
    quarl::CopyW(text, 512, g_langModule.GetLangString(IDS_RUN_ADMIN));
    SetDlgItemTextW(dlg, IDC_RUN_OTHERUSER, text);
  }
  HWND combo = GetDlgItem(dlg, IDC_RUN_COMMAND);
  SendMessageW(combo, CB_LIMITTEXT, kCommandChars - 1, 0);
  HKEY key = nullptr;
  if (g_env->openHistory(&key) == ERROR_SUCCESS && key) {
    int recent = -1;
    ReadRunHistory(key, AddToCombo, combo, &recent);
    RegCloseKey(key);
    if (recent >= 0) SendMessageW(combo, CB_SETCURSEL, WPARAM(recent), 0);
  }
}

void ShowRunFailure(HWND dlg, const wchar_t* reason) {
  // Copied out of the shared text ring before the modal call: other threads
  // take texts from it all the time.
  wchar_t heading[256], caption[128];
  quarl::CopyW(heading, 256, g_langModule.GetLangString(IDS_RUN_FAILED));
  quarl::CopyW(caption, 128, g_langModule.GetLangString(IDS_RUN_CAPTION));
  ShellUiEnv().showWarning(dlg, heading, reason, caption);
}

void RunOk(HWND dlg) {
  wchar_t text[kCommandChars] = {};
  GetDlgItemTextW(dlg, IDC_RUN_COMMAND, text, kCommandChars);
  if (!text[0]) return;  // nothing to run: the dialog stays
  wchar_t reason[512];
  const BOOL elevated = IsDlgButtonChecked(dlg, IDC_RUN_CURRENTUSER) != BST_CHECKED;
  if (!RunCommandText(dlg, text, elevated, reason, 512)) ShowRunFailure(dlg, reason);
  EndDialog(dlg, 1);
}

void Browse(HWND dlg) {
  wchar_t filter[256], title[128], file[1024] = {};
  LoadRunFilter(filter, 256);
  quarl::CopyW(title, 128, g_langModule.GetLangString(IDS_RUN_BROWSE));
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = dlg;
  request.lpstrFilter = filter;
  request.lpstrFile = file;
  request.nMaxFile = 1024;
  request.lpstrTitle = title;
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (g_env->getOpenFileName(&request)) {
    file[1023] = 0;
    SetDlgItemTextW(dlg, IDC_RUN_COMMAND, file);
  }
}

}  // namespace

const RUNDIALOG_ENV& RealRunDialogEnv() { return kRealEnv; }
void SetRunDialogEnv(const RUNDIALOG_ENV* env) { g_env = env ? env : &kRealEnv; }
const RUNDIALOG_ENV& RunDialogEnv() { return *g_env; }

void RunFailureText(DWORD error, INT_PTR shellResult, wchar_t* out, size_t cch) {
  if (!out || cch == 0) return;
  out[0] = 0;
  if (error == 0) {
    // The shell's own result codes, where it left the thread's error alone.
    switch (shellResult) {
      case 0:
      case SE_ERR_OOM:
        error = ERROR_NOT_ENOUGH_MEMORY;
        break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_ACCESS_DENIED:
        error = DWORD(shellResult);
        break;
      case ERROR_BAD_FORMAT:
        error = ERROR_BAD_EXE_FORMAT;
        break;
      case SE_ERR_NOASSOC:
        error = ERROR_NO_ASSOCIATION;
        break;
      case SE_ERR_DLLNOTFOUND:
        error = ERROR_DLL_NOT_FOUND;
        break;
      case SE_ERR_SHARE:
        error = ERROR_SHARING_VIOLATION;
        break;
      default:
        break;
    }
  }
  wchar_t text[257] = {};
  if (error != 0 &&
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256, nullptr)) {
    text[256] = 0;
    size_t n = 0;
    while (text[n]) ++n;
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) text[--n] = 0;
  }
  if (text[0]) {
    quarl::CopyW(out, cch, text);
    return;
  }
  wchar_t format[64];
  quarl::CopyW(format, 64, g_langModule.GetLangString(IDS_RUN_ERRORCODE));
  if (!format[0]) quarl::CopyW(format, 64, L"Error %u");
  quarl::FormatW(out, cch, format, unsigned(error ? error : DWORD(shellResult)));
}

BOOL RunCommandText(HWND owner, const wchar_t* text, BOOL elevated, wchar_t* reason, size_t reasonCch) {
  if (reason && reasonCch) reason[0] = 0;
  const wchar_t* verb = elevated ? L"runas" : nullptr;
  DWORD error = 0;
  // The whole text as the file first: a path with spaces and no quotes runs as it stands.
  INT_PTR r = reinterpret_cast<INT_PTR>(g_env->shellExecute(owner, verb, text, nullptr, &error));
  if (r > 32) return TRUE;
  const BOOL notFound =
      error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      (error == 0 && (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND));
  wchar_t file[kCommandChars];
  const wchar_t* parameters = nullptr;
  if (notFound && SplitRunCommand(text, g_env->foundOnPath, file, kCommandChars, &parameters)) {
    DWORD again = 0;
    const INT_PTR r2 = reinterpret_cast<INT_PTR>(g_env->shellExecute(owner, verb, file, parameters, &again));
    if (r2 > 32) return TRUE;
    r = r2;
    error = again;
  }
  RunFailureText(error, r, reason, reasonCch);
  return FALSE;
}

size_t LoadRunFilter(wchar_t* out, size_t cch) {
  size_t n = quarl::base::LoadCountedStringOfLanguage(g_langModule.GetModule(), IDS_RUN_FILTER,
                                                      g_langModule.GetLanguage(), out, cch);
  if (!n) n = quarl::base::LoadCountedStringOfLanguage(g_langModule.GetModule(), IDS_RUN_FILTER, kEnglish, out, cch);
  return n;
}

INT_PTR CALLBACK RunDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The shell's dialogs and verbs want an apartment on this thread; it is
      // the dialog's own thread, so the dialog's life bounds it.
      const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      SetPropW(dlg, L"LkRunCom", reinterpret_cast<HANDLE>(INT_PTR(SUCCEEDED(com) ? 1 : 0)));
      InitRunDialog(dlg, reinterpret_cast<RUNDIALOGRECORD*>(lp));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          RunOk(dlg);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, 2);
          return TRUE;
        case IDC_RUN_BROWSE:
          Browse(dlg);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      if (RemovePropW(dlg, L"LkRunCom")) CoUninitialize();
      return FALSE;
  }
  return FALSE;
}

void OpenRunDialog(HWND owner) {
  auto record = static_cast<RUNDIALOGRECORD*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(RUNDIALOGRECORD)));
  if (!record) return;
  record->owner = owner;
  RunInspectionWindow(IDD_RUN, RunDialogProc, reinterpret_cast<LPARAM>(record));
  HeapFree(GetProcessHeap(), 0, record);
}

}  // namespace larkon
