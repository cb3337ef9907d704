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
constexpr DWORD kHistoryNameChars = 56;
constexpr DWORD kHistoryDataBytes = 1024;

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

BOOL IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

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

BOOL HistoryEntryText(const wchar_t* name, DWORD nameChars, DWORD type, const BYTE* data, DWORD bytes, wchar_t* out,
                      size_t cch) {
  if (!out || cch == 0) return FALSE;
  out[0] = 0;
  // Only the single-letter entries: "MRUList" gives the order, not a command.
  if (type != REG_SZ || !name || nameChars >= 2 || !data) return FALSE;
  size_t length = 0;
  const size_t chars = bytes / sizeof(wchar_t);
  // Unaligned reads: the bytes come as the registry gave them.
  for (; length < chars; ++length) {
    wchar_t c;
    CopyMemory(&c, data + length * sizeof(wchar_t), sizeof(c));
    if (!c) break;
  }
  if (length >= 2) {
    wchar_t c;
    CopyMemory(&c, data + (length - 2) * sizeof(wchar_t), sizeof(c));
    if (c == L'\\') length -= 2;
  }
  if (length == 0) return FALSE;
  if (length > cch - 1) length = cch - 1;
  CopyMemory(out, data, length * sizeof(wchar_t));
  out[length] = 0;
  return TRUE;
}

int ReadRunHistory(HKEY key, void (*add)(void* context, const wchar_t* text), void* context, int* mostRecent) {
  if (mostRecent) *mostRecent = -1;
  wchar_t names[26] = {};  // the single-letter names of the texts handed over, in order
  int count = 0;
  wchar_t order[32] = {};
  for (DWORD index = 0;; ++index) {
    wchar_t name[kHistoryNameChars + 1] = {};
    BYTE data[kHistoryDataBytes + 2] = {};
    // Room for a terminator the registry may add to a full-length text.
    DWORD nameChars = kHistoryNameChars, bytes = kHistoryDataBytes + 2, type = 0;
    const LONG r = RegEnumValueW(key, index, name, &nameChars, nullptr, &type, data, &bytes);
    if (r == ERROR_MORE_DATA) continue;  // one long value does not hide the rest
    if (r != ERROR_SUCCESS) break;
    if (bytes > kHistoryDataBytes) bytes = kHistoryDataBytes;
    if (type == REG_SZ && lstrcmpiW(name, L"MRUList") == 0) {
      HistoryEntryText(L"o", 1, type, data, bytes, order, 32);
      continue;
    }
    wchar_t text[kHistoryDataBytes / sizeof(wchar_t) + 1];
    if (!HistoryEntryText(name, nameChars, type, data, bytes, text, kHistoryDataBytes / sizeof(wchar_t) + 1))
      continue;
    add(context, text);
    if (count < 26) names[count] = name[0];
    ++count;
  }
  if (mostRecent && order[0])
    for (int i = 0; i < count && i < 26; ++i)
      if (names[i] == order[0]) *mostRecent = i;
  return count;
}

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

BOOL SplitRunCommand(const wchar_t* text, BOOL (*foundOnPath)(const wchar_t* file), wchar_t* file, size_t fileCch,
                     const wchar_t** parameters) {
  if (!file || fileCch == 0 || !parameters) return FALSE;
  file[0] = 0;
  *parameters = nullptr;
  if (!text) return FALSE;
  while (IsSpace(*text)) ++text;
  const wchar_t* end = nullptr;  // one past the program's part
  const wchar_t* from = text;
  size_t skipFront = 0, skipBack = 0;
  if (*text == L'"') {
    const wchar_t* close = text + 1;
    while (*close && *close != L'"') ++close;
    if (!*close) return FALSE;
    end = close + 1;
    skipFront = skipBack = 1;
  } else {
    for (const wchar_t* p = text; *p; ++p) {
      if (!IsSpace(*p)) continue;
      if (p - text < 1) continue;
      if (size_t(p - text) + 1 > fileCch) break;
      wchar_t candidate[MAX_PATH * 2];
      if (size_t(p - text) >= MAX_PATH * 2) break;
      quarl::CopyNW(candidate, MAX_PATH * 2, text, size_t(p - text));
      if (foundOnPath && foundOnPath(candidate)) {
        end = p;
        break;
      }
    }
    if (!end) {
      end = text;
      while (*end && !IsSpace(*end)) ++end;
    }
  }
  const wchar_t* rest = end;
  while (IsSpace(*rest)) ++rest;
  if (!*rest) return FALSE;
  const size_t length = size_t(end - from) - skipFront - skipBack;
  if (length == 0 || length + 1 > fileCch) return FALSE;
  quarl::CopyNW(file, fileCch, from + skipFront, length);
  *parameters = rest;
  return TRUE;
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
