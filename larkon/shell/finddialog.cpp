#include "larkon/shell/finddialog.h"

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/listextras.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/objectsearch.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

// The search has news for the dialog: findings, progress or its end.
constexpr UINT WM_FIND_NEWS = WM_APP + 48;

const FINDDIALOG_SEAMS kNoSeams = {};
const FINDDIALOG_SEAMS* g_seams = &kNoSeams;
HWND volatile g_findDialog;

// One search: made by the dialog, filled by the search's thread, read by the
// dialog under the lock; freed by the dialog once the thread has ended.
struct SEARCHRUN {
  HWND dlg;
  std::wstring text;
  std::vector<SEARCHPROCESS> processes;
  volatile LONG cancel = 0;
  CRITICAL_SECTION lock;
  std::vector<FOUNDOBJECT> pending;  // not yet shown
  size_t done = 0, total = 0;
  BOOL finished = FALSE, cancelled = FALSE;
  BOOL newsPosted = FALSE;
  SEARCHRUN() { InitializeCriticalSection(&lock); }
  ~SEARCHRUN() { DeleteCriticalSection(&lock); }
};

struct FINDSTATE {
  HWND mainWindow;
  HWND list;
  std::unique_ptr<SEARCHRUN> run;
  HANDLE thread = nullptr;
  std::vector<FOUNDOBJECT> results;  // a row's item parameter is its index here
  size_t processes = 0;
};

FINDSTATE* StateOf(HWND dlg) { return reinterpret_cast<FINDSTATE*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// One message at a time stands for any number of news.
void Tell(SEARCHRUN* run) {
  if (run->newsPosted) return;
  run->newsPosted = TRUE;
  PostMessageW(run->dlg, WM_FIND_NEWS, 0, 0);
}

void Found(void* context, const FOUNDOBJECT& object) {
  auto run = static_cast<SEARCHRUN*>(context);
  EnterCriticalSection(&run->lock);
  run->pending.push_back(object);
  Tell(run);
  LeaveCriticalSection(&run->lock);
}

void Progress(void* context, size_t done, size_t total) {
  auto run = static_cast<SEARCHRUN*>(context);
  EnterCriticalSection(&run->lock);
  run->done = done;
  run->total = total;
  Tell(run);
  LeaveCriticalSection(&run->lock);
}

DWORD WINAPI SearchThread(LPVOID param) {
  auto run = static_cast<SEARCHRUN*>(param);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  const OBJECTSEARCH_SINK sink = {run, Found, Progress};
  const BOOL complete = SearchObjects(run->processes, run->text.c_str(), &run->cancel, sink);
  EnterCriticalSection(&run->lock);
  run->finished = TRUE;
  run->cancelled = !complete;
  Tell(run);
  LeaveCriticalSection(&run->lock);
  if (g_seams->searchEnded) g_seams->searchEnded(run->dlg, !complete);
  return 0;
}

std::wstring LangText(UINT id) {
  const wchar_t* s = g_langModule.GetLangString(id);
  return s ? s : L"";
}

void SetStatus(HWND dlg, const wchar_t* text) { SetDlgItemTextW(dlg, IDC_FIND_STATUS, text); }

void SetSearching(HWND dlg, BOOL searching) {
  SetDlgItemTextW(dlg, IDC_FIND_START, LangText(searching ? IDS_FIND_CANCEL : IDS_FIND_SEARCH).c_str());
  EnableWindow(GetDlgItem(dlg, IDC_FIND_TEXT), !searching);
}

// Ends the search (when one runs) and waits for its thread: it stops before
// the next process it would look at.
void StopSearch(FINDSTATE* s) {
  if (!s->thread) return;
  InterlockedExchange(&s->run->cancel, 1);
  WaitForSingleObject(s->thread, INFINITE);
  CloseHandle(s->thread);
  s->thread = nullptr;
  s->run.reset();
}

void AddRow(FINDSTATE* s, const FOUNDOBJECT& o) {
  s->results.push_back(o);
  const size_t index = s->results.size() - 1;
  const FOUNDOBJECT& r = s->results.back();
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = int(index);
  item.pszText = const_cast<wchar_t*>(r.process.c_str());
  item.lParam = LPARAM(index);
  const int row = ListView_InsertItem(s->list, &item);
  if (row < 0) return;
  wchar_t pid[16];
  quarl::FormatW(pid, 16, L"%u", r.pid);
  ListView_SetItemText(s->list, row, 1, pid);
  std::wstring type = r.module ? LangText(IDS_FIND_MODULE) : r.type;
  ListView_SetItemText(s->list, row, 2, const_cast<wchar_t*>(type.c_str()));
  ListView_SetItemText(s->list, row, 3, const_cast<wchar_t*>(r.name.c_str()));
}

void TakeNews(HWND dlg, FINDSTATE* s) {
  if (!s->run) return;
  SEARCHRUN* run = s->run.get();
  std::vector<FOUNDOBJECT> found;
  EnterCriticalSection(&run->lock);
  found.swap(run->pending);
  const size_t done = run->done, total = run->total;
  const BOOL finished = run->finished, cancelled = run->cancelled;
  run->newsPosted = FALSE;
  LeaveCriticalSection(&run->lock);

  if (!found.empty()) {
    SendMessageW(s->list, WM_SETREDRAW, FALSE, 0);
    for (const FOUNDOBJECT& o : found) AddRow(s, o);
    SendMessageW(s->list, WM_SETREDRAW, TRUE, 0);
  }
  SendDlgItemMessageW(dlg, IDC_FIND_PROGRESS, PBM_SETRANGE32, 0, LPARAM(total ? total : 1));
  SendDlgItemMessageW(dlg, IDC_FIND_PROGRESS, PBM_SETPOS, WPARAM(done), 0);
  wchar_t status[256];
  if (!finished) {
    quarl::FormatW(status, 256, LangText(IDS_FIND_SEARCHING).c_str(), unsigned(done), unsigned(total));
    SetStatus(dlg, status);
    return;
  }
  // Its thread has ended, or is ending right after its last word.
  WaitForSingleObject(s->thread, INFINITE);
  CloseHandle(s->thread);
  s->thread = nullptr;
  s->run.reset();
  if (cancelled)
    quarl::FormatW(status, 256, LangText(IDS_FIND_CANCELLED).c_str(), unsigned(s->results.size()));
  else
    quarl::FormatW(status, 256, LangText(IDS_FIND_FOUND).c_str(), unsigned(s->results.size()), unsigned(total));
  SetStatus(dlg, status);
  SetSearching(dlg, FALSE);
}

void StartSearch(HWND dlg, FINDSTATE* s) {
  wchar_t text[kFilterChars] = L"";
  GetDlgItemTextW(dlg, IDC_FIND_TEXT, text, int(kFilterChars));
  if (!text[0]) return;
  ListView_DeleteAllItems(s->list);
  s->results.clear();
  auto run = std::make_unique<SEARCHRUN>();
  run->dlg = dlg;
  run->text = text;
  // The list is read here, under its lock, and let go before any process is asked.
  run->processes = SnapshotSearchProcesses(&g_processList);
  run->total = run->processes.size();
  HANDLE thread = CreateThread(nullptr, 0, SearchThread, run.get(), 0, nullptr);
  if (!thread) return;
  s->run = std::move(run);
  s->thread = thread;
  SendDlgItemMessageW(dlg, IDC_FIND_PROGRESS, PBM_SETPOS, 0, 0);
  SetSearching(dlg, TRUE);
  SetStatus(dlg, L"");
}

void AddColumn(HWND list, int index, UINT text, int width, int format) {
  std::wstring header = LangText(text);
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  col.fmt = format;
  col.cx = width;
  col.pszText = header.data();
  col.iSubItem = index;
  ListView_InsertColumn(list, index, &col);
}

BOOL InitDialog(HWND dlg, HWND mainWindow) {
  auto s = new (std::nothrow) FINDSTATE();
  if (!s) {
    EndDialog(dlg, 2);
    return TRUE;
  }
  s->mainWindow = mainWindow;
  s->list = GetDlgItem(dlg, IDC_FIND_RESULTS);
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  g_findDialog = dlg;
  ListView_SetExtendedListViewStyle(s->list, LVS_EX_FULLROWSELECT);
  AddColumn(s->list, 0, IDS_FIND_COL_PROCESS, 110, LVCFMT_LEFT);
  AddColumn(s->list, 1, IDS_FIND_COL_PID, 50, LVCFMT_RIGHT);
  AddColumn(s->list, 2, IDS_FIND_COL_TYPE, 70, LVCFMT_LEFT);
  AddColumn(s->list, 3, IDS_FIND_COL_NAME, 400, LVCFMT_LEFT);
  SendDlgItemMessageW(dlg, IDC_FIND_TEXT, EM_LIMITTEXT, kFilterChars - 1, 0);
  SetSearching(dlg, FALSE);
  SetFocus(GetDlgItem(dlg, IDC_FIND_TEXT));
  if (g_seams->opened) g_seams->opened(dlg);
  return FALSE;
}

void Pick(HWND dlg, FINDSTATE* s, int row) {
  if (row < 0) return;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!ListView_GetItem(s->list, &item) || size_t(item.lParam) >= s->results.size()) return;
  const FOUNDOBJECT& o = s->results[size_t(item.lParam)];
  FINDPICK pick = {o.pid, o.created, o.module};
  if (!SendMessageW(s->mainWindow, WM_FIND_PICK, 0, reinterpret_cast<LPARAM>(&pick))) MessageBeep(MB_ICONWARNING);
  (void)dlg;
}

}  // namespace

INT_PTR CALLBACK FindDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  FINDSTATE* s = StateOf(dlg);
  switch (msg) {
    case WM_INITDIALOG:
      return InitDialog(dlg, reinterpret_cast<HWND>(lp));
    case WM_FIND_NEWS:
      if (s) TakeNews(dlg, s);
      return TRUE;
    case WM_COMMAND:
      if (!s) return FALSE;
      switch (LOWORD(wp)) {
        case IDOK:  // Enter in the text field
        case IDC_FIND_START:
          if (s->thread)
            InterlockedExchange(&s->run->cancel, 1);  // the search tells its end
          else
            StartSearch(dlg, s);
          return TRUE;
        case IDCANCEL:
          StopSearch(s);
          EndDialog(dlg, 1);
          return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (s && hdr->idFrom == IDC_FIND_RESULTS && hdr->code == NM_DBLCLK)
        Pick(dlg, s, reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem);
      return FALSE;
    }
    case WM_DESTROY:
      if (s) {
        StopSearch(s);
        SetWindowLongPtrW(dlg, DWLP_USER, 0);
        delete s;
      }
      g_findDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

void ShowFindDialog(HWND mainWindow) {
  if (HWND open = g_findDialog) {
    SetForegroundWindow(open);
    return;
  }
  RunInspectionWindow(IDD_FIND_OBJECT, FindDialogProc, reinterpret_cast<LPARAM>(mainWindow));
}

HWND FindDialogWindow() { return g_findDialog; }

BOOL PickFoundProcess(_MAINWINDOW* state, const FINDPICK& pick) {
  HWND lv = state->listView.listView;
  // A filter that hides it gives way.
  if (FindProcessRow(lv, pick.pid) < 0) ClearSearchField(state->window);
  const int row = FindProcessRow(lv, pick.pid);
  if (row < 0) return FALSE;
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
  ListView_SetSelectionMark(lv, row);
  ListView_SetItemState(lv, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(lv, row, FALSE);
  if (state->selectedProcess != pick.pid || state->selectionEnded) return FALSE;
  // Not another process under its ID since the search.
  if (pick.created && state->selectedCreated && pick.created != state->selectedCreated) return FALSE;
  OpenProcessPropertiesAt(pick.pid, pick.created, state->window, state->window,
                          pick.module ? PROPERTYPAGE::Modules : PROPERTYPAGE::Handles);
  return TRUE;
}

void AppendFindObjectItem(HMENU processMenu) {
  if (!processMenu) return;
  AppendMenuW(processMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(processMenu, MF_STRING, IDM_FIND_OBJECT, g_langModule.GetLangString(IDS_FIND_MENU));
}

void SetFindDialogSeams(const FINDDIALOG_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

}  // namespace larkon
