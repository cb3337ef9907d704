#include "larkon/inspect/callstack.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <cwchar>
#include <new>

#include "dovrak/skyren.h"
#include "larkon/inspect/threadsrules.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

const CALLSTACK_SEAMS kNoSeams = {};
const CALLSTACK_SEAMS* g_seams = &kNoSeams;

constexpr int kCallColumnWidth = 360;
constexpr int kScrollBarRoom = 20;
constexpr COLORREF kSystemCallText = 0x404040;

_CALLSTACKWINDOW* RecordOf(HWND dlg) {
  return reinterpret_cast<_CALLSTACKWINDOW*>(GetWindowLongPtrW(dlg, DWLP_USER));
}

void Warn(HWND dlg, UINT heading, UINT text) {
  // Copied first: the dialog's own loop may take the language module's slots.
  wchar_t h[256], t[512], c[256];
  quarl::CopyW(h, 256, g_langModule.GetLangString(heading));
  quarl::CopyW(t, 512, g_langModule.GetLangString(text));
  quarl::CopyW(c, 256, g_langModule.GetLangString(IDS_CALLSTACK_TITLE));
  if (g_seams->warning)
    g_seams->warning(dlg, h, t, c);
  else
    SKRN_ShowWarning(dlg, h, t, c);
}

// The process of the first snapshot entry with that thread ID; 0 for none.
DWORD ThreadProcess(DWORD tid) {
  if (g_seams->threadProcess) return g_seams->threadProcess(tid);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  DWORD pid = 0;
  for (BOOL more = Thread32First(snap, &te); more && !pid; more = Thread32Next(snap, &te)) {
    // An entry shorter than the fields read is passed by.
    if (te.dwSize >= offsetof(THREADENTRY32, th32OwnerProcessID) + sizeof te.th32OwnerProcessID &&
        te.th32ThreadID == tid)
      pid = te.th32OwnerProcessID;
    te.dwSize = sizeof te;
  }
  CloseHandle(snap);
  return pid;
}

BOOL OpenBoth(DWORD pid, DWORD tid, HANDLE* process, HANDLE* thread) {
  if (g_seams->open) return g_seams->open(pid, tid, process, thread);
  *process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  *thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, tid);
  return *process && *thread;
}

bool SameCreation(HANDLE thread, const FILETIME& created) {
  if (!created.dwLowDateTime && !created.dwHighDateTime) return true;
  FILETIME c, e, k, u;
  if (!GetThreadTimes(thread, &c, &e, &k, &u)) return true;  // the dump tells whether it can be read
  return c.dwLowDateTime == created.dwLowDateTime && c.dwHighDateTime == created.dwHighDateTime;
}

bool EndsWithExe(const wchar_t* path) {
  const size_t n = wcslen(path);
  return n >= 4 && _wcsicmp(path + n - 4, L".exe") == 0;
}

bool UnderFolder(const wchar_t* path, const wchar_t* folder) {
  const size_t n = wcslen(folder);
  return n && _wcsnicmp(path, folder, n) == 0 && path[n] == L'\\';
}

// Steps 3 to 6: the thread's process, the handles, the walk and the rows.
// False (after the warning) when the window has nothing to show.
bool Fill(HWND dlg, _CALLSTACKWINDOW* cs) {
  const DWORD pid = ThreadProcess(cs->tid);
  if (!pid || (cs->pid && pid != cs->pid)) {
    Warn(dlg, IDS_CALLSTACK_NOTHREAD, IDS_CALLSTACK_NOTHREAD_TEXT);
    return false;
  }
  HANDLE process = nullptr, thread = nullptr;
  const BOOL opened = OpenBoth(pid, cs->tid, &process, &thread);
  bool same = true;
  BOOL dumped = FALSE;
  if (opened) {
    same = g_seams->open || SameCreation(thread, cs->created);
    if (same) dumped = g_seams->dump ? g_seams->dump(&cs->dump, process, thread)
                                     : cs->dump.CreateStackDump(process, thread, L"");
  }
  if (process) CloseHandle(process);
  if (thread) CloseHandle(thread);
  if (!opened) {
    Warn(dlg, IDS_CALLSTACK_FAILED, IDS_CALLSTACK_DENIED);
    return false;
  }
  if (!same) {
    Warn(dlg, IDS_CALLSTACK_NOTHREAD, IDS_CALLSTACK_NOTHREAD_TEXT);
    return false;
  }
  if (!dumped) {
    Warn(dlg, IDS_CALLSTACK_FAILED, IDS_CALLSTACK_NODUMP);
    return false;
  }
  HWND list = GetDlgItem(dlg, IDC_CALLSTACK_LIST);
  const DWORD count = cs->dump.GetFrameCount();
  cs->systemRows.assign(count, 0);
  // Frame 0 is where the walk stopped the thread, not one of its calls.
  for (DWORD i = 1; i < count; ++i) {
    const _SI_STACKFRAME frame = cs->dump.GetFrame(i);
    cs->systemRows[i] = UnderFolder(frame.GetModuleImage(), cs->windowsDir) ? 1 : 0;
    wchar_t text[_SI_STACKFRAME::kDisplayChars];
    quarl::CopyW(text, _SI_STACKFRAME::kDisplayChars, frame.GetDisplayName());
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = int(i - 1);
    item.pszText = text;
    item.iImage = EndsWithExe(frame.GetModuleImage()) ? 1 : 0;
    item.lParam = LPARAM(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  return true;
}

void ShowTail(HWND dlg, int id, const wchar_t* text) {
  SetDlgItemTextW(dlg, id, text);
  HWND edit = GetDlgItem(dlg, id);
  const LPARAM end = LPARAM(wcslen(text));
  SendMessageW(edit, EM_SETSEL, WPARAM(end), end);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void ShowSelection(HWND dlg, _CALLSTACKWINDOW* cs) {
  HWND list = GetDlgItem(dlg, IDC_CALLSTACK_LIST);
  const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  const LPARAM index = row >= 0 ? quarl::ListViewGetItemParam(list, row) : 0;
  HWND label = GetDlgItem(dlg, IDC_CALLSTACK_SELECTED);
  if (index == GetWindowLongPtrW(label, GWLP_USERDATA)) return;
  SetWindowLongPtrW(label, GWLP_USERDATA, index);
  const _SI_STACKFRAME frame = cs->dump.GetFrame(DWORD(index));
  wchar_t text[64] = L"";
  if (index && frame.GetProgramCounter()) FormatThreadAddress(frame.GetProgramCounter(), 8, text, 64);
  SetDlgItemTextW(dlg, IDC_CALLSTACK_ADDRESS, text);
  text[0] = 0;
  if (index && frame.GetProgramCounter()) FormatThreadAddress(frame.GetReturnAddress(), 8, text, 64);
  SetDlgItemTextW(dlg, IDC_CALLSTACK_RETURN, text);
  if (!index) {
    ShowTail(dlg, IDC_CALLSTACK_FUNCTION, L"");
    ShowTail(dlg, IDC_CALLSTACK_MODULE, L"");
    ShowTail(dlg, IDC_CALLSTACK_SOURCE, L"");
    return;
  }
  ShowTail(dlg, IDC_CALLSTACK_FUNCTION, frame.GetSymbolOK() ? frame.GetSymbolDecl() : frame.GetDisplayName());
  ShowTail(dlg, IDC_CALLSTACK_MODULE, frame.GetModuleImage());
  ShowTail(dlg, IDC_CALLSTACK_SOURCE, frame.GetSourceStr());
}

LRESULT CustomDraw(_CALLSTACKWINDOW* cs, NMLVCUSTOMDRAW* draw) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    const size_t index = size_t(draw->nmcd.lItemlParam);
    if (index < cs->systemRows.size() && cs->systemRows[index]) draw->clrText = kSystemCallText;
  }
  return CDRF_DODEFAULT;
}

BOOL Init(HWND dlg, _CALLSTACKWINDOW* cs) {
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(cs));
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&cs->dialog), dlg);
  if (cs->closeRequested) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (!GetWindowsDirectoryW(cs->windowsDir, MAX_PATH)) cs->windowsDir[0] = 0;
  quarl::CenterWindow(dlg, cs->owner);
  wchar_t format[256], caption[256];
  quarl::CopyW(format, 256, g_langModule.GetLangString(IDS_CALLSTACK_CAPTION));
  quarl::FormatW(caption, 256, format, int(cs->tid));
  SetWindowTextW(dlg, caption);

  HWND list = GetDlgItem(dlg, IDC_CALLSTACK_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  wchar_t column[128];
  quarl::CopyW(column, 128, g_langModule.GetLangString(IDS_CALLSTACK_COLUMN));
  quarl::ListViewAddColumn(list, 0, column, kCallColumnWidth, LVCFMT_LEFT);
  ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER);
  const int width = ListView_GetColumnWidth(list, 0) - kScrollBarRoom;
  if (width > 0) ListView_SetColumnWidth(list, 0, width);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dlg, GWLP_HINSTANCE));
  cs->images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  if (cs->images) {
    for (UINT id : {UINT(IDI_CALLSTACK_DLL), UINT(IDI_CALLSTACK_EXE)}) {
      HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
      ImageList_AddIcon(cs->images, icon ? icon : LoadIconW(nullptr, IDI_APPLICATION));
      if (icon) DestroyIcon(icon);
    }
    ListView_SetImageList(list, cs->images, LVSIL_SMALL);
  }
  ShowWindow(dlg, SW_SHOW);
  if (!Fill(dlg, cs)) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (g_seams->ready) g_seams->ready(dlg);
  return TRUE;
}

INT_PTR CALLBACK CallStackProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return Init(dlg, reinterpret_cast<_CALLSTACKWINDOW*>(lp));
  _CALLSTACKWINDOW* cs = RecordOf(dlg);
  if (!cs) return FALSE;
  switch (msg) {
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr->idFrom != IDC_CALLSTACK_LIST) return FALSE;
      if (hdr->code == NM_CUSTOMDRAW) {
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, CustomDraw(cs, reinterpret_cast<NMLVCUSTOMDRAW*>(lp)));
        return TRUE;
      }
      ShowSelection(dlg, cs);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) EndDialog(dlg, LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      ListView_SetImageList(GetDlgItem(dlg, IDC_CALLSTACK_LIST), nullptr, LVSIL_SMALL);
      if (cs->images) ImageList_Destroy(cs->images);
      cs->images = nullptr;
      InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&cs->dialog), nullptr);
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI CallStackThread(LPVOID param) {
  auto cs = static_cast<_CALLSTACKWINDOW*>(param);
  g_langModule.ShowDialogParam(IDD_CALLSTACK, cs->owner, CallStackProc, reinterpret_cast<LPARAM>(cs));
  return 0;
}

void RequestClose(_CALLSTACKWINDOW* cs) {
  InterlockedExchange(&cs->closeRequested, 1);
  if (HWND dialog = static_cast<HWND>(
          InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&cs->dialog), nullptr, nullptr)))
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

}  // namespace

BOOL RunCallStackWindow(HWND page, DWORD tid, DWORD pid, const FILETIME& created) {
  auto cs = new (std::nothrow) _CALLSTACKWINDOW{};
  if (!cs) return FALSE;
  cs->owner = page;
  cs->tid = tid;
  cs->pid = pid;
  cs->created = created;
  HANDLE thread = CreateThread(nullptr, 0, CallStackThread, cs, 0, nullptr);
  if (!thread) {
    delete cs;
    return FALSE;
  }
  // The frame that is asked to close (by its close command, or by the end of
  // the program) can end only once this returns: the window goes first.
  HWND frame = page ? GetAncestor(page, GA_ROOT) : nullptr;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = int(msg.wParam);
        RequestClose(cs);
        continue;
      }
      if (frame && msg.hwnd == frame &&
          (msg.message == WM_CLOSE || (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDCANCEL)))
        RequestClose(cs);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CloseHandle(thread);
  cs->dump.Delete();
  delete cs;
  if (quit) PostQuitMessage(quitCode);
  return TRUE;
}

void SetCallStackSeams(const CALLSTACK_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

}  // namespace larkon
