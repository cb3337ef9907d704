// The process list view control over the live list. The rules behind it (cells,
// comparison, row plan) are in processrules.cpp.
#include "larkon/shell/processlistview.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "kinetra/processlist.h"
#include "kinetra/taskdata.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

constexpr int kCellChars = 512;

struct COLUMNDEF {
  UINT header;  // string id; 0 for the compiled-in I/O pair
  int width;
  int format;
};
const COLUMNDEF kColumns[kProcessColumns] = {
    {IDS_COL_PROCESS, 160, LVCFMT_LEFT},     {IDS_COL_CPU, 50, LVCFMT_RIGHT},     {0, 70, LVCFMT_RIGHT},
    {IDS_COL_MEMORY, 70, LVCFMT_RIGHT},      {IDS_COL_DESCRIPTION, 250, LVCFMT_LEFT},
    {IDS_COL_COMPANY, 180, LVCFMT_LEFT},     {IDS_COL_PATH, 300, LVCFMT_LEFT},    {IDS_COL_PID, 70, LVCFMT_RIGHT},
    {IDS_COL_START, 120, LVCFMT_LEFT},       {IDS_COL_USER, 120, LVCFMT_LEFT},    {IDS_COL_HANDLES, 50, LVCFMT_RIGHT},
    {IDS_COL_USEROBJECTS, 60, LVCFMT_RIGHT}, {IDS_COL_GDIOBJECTS, 50, LVCFMT_RIGHT},
};

using PIDINDEX = std::vector<std::pair<DWORD, int>>;

const PROCESSROW* FindRow(const PIDINDEX& byPid, const std::vector<PROCESSROW>& items, DWORD pid) {
  auto it = std::lower_bound(byPid.begin(), byPid.end(), std::make_pair(pid, 0));
  return it != byPid.end() && it->first == pid ? &items[size_t(it->second)] : nullptr;
}

struct SORTCONTEXT {
  DWORD mode;
  BOOL reverse;
  const PIDINDEX* byPid;
  const std::vector<PROCESSROW>* items;
  const PROCESSVIEWCACHE* cache;  // for kept rows of ended processes; may be null
};

const PROCESSROW* SortRow(const SORTCONTEXT* ctx, DWORD param) {
  if (const PROCESSROW* r = FindRow(*ctx->byPid, *ctx->items, param)) return r;
  if (!ctx->cache || !(param & kEndedRowBit)) return nullptr;
  auto kept = ctx->cache->rows.find(param);
  return kept == ctx->cache->rows.end() ? nullptr : &kept->second.last;
}

int CALLBACK CompareByPid(LPARAM a, LPARAM b, LPARAM context) {
  auto ctx = reinterpret_cast<const SORTCONTEXT*>(context);
  const PROCESSROW* ra = SortRow(ctx, DWORD(a));
  const PROCESSROW* rb = SortRow(ctx, DWORD(b));
  if (!ra || !rb) return 0;
  return CompareProcessRows(ctx->mode, ctx->reverse, *ra, *rb);
}

DWORD RowPid(HWND listView, int row) { return DWORD(quarl::ListViewGetItemParam(listView, row)); }

// ---- rows from the live list ----------------------------------------------------

int LiveCount(void* context) {
  auto list = static_cast<TL_PROCESSLIST*>(context);
  // This program's own process is always in the list: no items is the getter's
  // answer when it could not read the list in time.
  int n = list ? list->GetItemCount() : 0;
  return n > 0 ? n : -1;
}

BOOL LiveRead(void* context, int i, PROCESSROW* row) {
  auto list = static_cast<TL_PROCESSLIST*>(context);
  *row = PROCESSROW{};
  row->index = DWORD(i);
  row->pid = list->GetItemPID(i);
  // The idle process is never an item: 0 is the getters' failure value.
  if (row->pid == 0) return FALSE;
  row->imageName = list->GetItemImageName(i);
  row->cpuUsage = list->GetItemCPUUsage(i);
  if (const kinetra::_TASKDATADYNAMIC* dyn = list->GetItemDynamicData(i)) {
    row->ioBytes = ULONGLONG(dyn->GetIOWriteTransferDelta()) + dyn->GetIOReadTransferDelta() +
                   dyn->GetIOOtherTransferDelta();
    row->gdiObjects = dyn->GetGDIObjectCount();
    if (dyn->IsProcessTimesOK())
      if (const FILETIME* ft = dyn->GetCreationLPFileTime())
        row->createdUtc = (ULONGLONG(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  }
  row->ramBytes = list->GetItemRAMUsage(i);
  row->description = list->GetItemInfoDescription(i);
  row->company = list->GetItemInfoCompanyName(i);
  row->path = list->GetItemPathName(i);
  if (const kinetra::_TASKDATASTATIC* st = list->GetItemStaticData(i)) row->user = st->GetUsername();
  row->created = list->GetItemCreationTime(i);
  row->handles = list->GetItemHandleCount(i);
  row->userObjects = list->GetItemUserObjectCount(i);
  row->treePos = list->GetItemTreePos(i, 0);
  row->imageIndex = list->GetItemImageListIndex(i);
  row->parentCount = list->GetItemParentCount(i, 0);
  return TRUE;
}

}  // namespace

PROCESSROWSOURCE LiveRowSource(TL_PROCESSLIST* list) { return {list, LiveCount, LiveRead}; }

ULONGLONG ProcessCreatedUtc(TL_PROCESSLIST* list, int index) {
  const kinetra::_TASKDATADYNAMIC* dyn = list->GetItemDynamicData(index);
  if (!dyn || !dyn->IsProcessTimesOK()) return 0;
  const FILETIME* ft = dyn->GetCreationLPFileTime();
  return ft ? (ULONGLONG(ft->dwHighDateTime) << 32) | ft->dwLowDateTime : 0;
}

// ---- the control ------------------------------------------------------------------

void SetUpProcessListView(_PROCESSLISTVIEW* view, HWND listView, HIMAGELIST images, const int* columnOrder) {
  view->listView = listView;
  view->cache = PROCESSVIEWCACHE{};
  SetWindowLongPtrW(listView, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  ListView_SetExtendedListViewStyle(listView, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  if (images) {
    // The images belong to the process list, which outlives this control.
    SetWindowLongW(listView, GWL_STYLE, GetWindowLongW(listView, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetImageList(listView, images, LVSIL_SMALL);
  }
  for (int c = 0; c < kProcessColumns; ++c) {
    const COLUMNDEF& col = kColumns[c];
    const wchar_t* text =
        col.header ? g_langModule.GetLangString(col.header) : LanguagePair(L"I/O", L"E/A");
    quarl::ListViewAddColumn(listView, c, text, col.width, col.format);
  }
  if (columnOrder) ListView_SetColumnOrderArray(listView, kProcessColumns, const_cast<int*>(columnOrder));
}

void RestoreProcessColumns(_PROCESSLISTVIEW* view) {
  int order[kProcessColumns];
  for (int i = 0; i < kProcessColumns; ++i) order[i] = i;
  ListView_SetColumnOrderArray(view->listView, kProcessColumns, order);
  InvalidateRect(view->listView, nullptr, TRUE);
}

namespace {

// Reads the rows' processes from the control and forgets what was written to
// rows that are gone.
void ReadRowPids(PROCESSVIEWCACHE* cache, HWND lv) {
  int rowCount = ListView_GetItemCount(lv);
  cache->rowPids.resize(size_t(rowCount > 0 ? rowCount : 0));
  for (size_t j = 0; j < cache->rowPids.size(); ++j) cache->rowPids[j] = RowPid(lv, int(j));
}

// Whether the control still holds the rows last written: the same number, and
// the same processes at both ends (a sort or a row change by any other hand
// shows there).
bool CacheMatchesControl(const PROCESSVIEWCACHE& cache, HWND lv) {
  if (cache.listView != lv) return false;
  int rowCount = ListView_GetItemCount(lv);
  if (rowCount != int(cache.rowPids.size())) return false;
  if (rowCount == 0) return true;
  return RowPid(lv, 0) == cache.rowPids.front() && RowPid(lv, rowCount - 1) == cache.rowPids.back();
}

}  // namespace

namespace {

// The extras' part before the row plan: the highlights take this refresh's
// processes, a filter leaves only its rows in the plan's list, and the rows of
// processes that ended now stay, under a parameter that names none of them.
void PlanExtras(PROCESSVIEWCACHE& cache, HWND lv, const std::vector<PROCESSROW>& items, BOOL tree,
                const ROWEXTRAS& extras) {
  if (HIGHLIGHTS* marks = extras.advance ? extras.highlights : nullptr) {
    std::vector<MARKPROCESS> processes;
    processes.reserve(items.size());
    for (const PROCESSROW& r : items) processes.push_back({r.pid, r.createdUtc});
    marks->Advance(processes.data(), processes.size(), extras.nowMs, extras.settings);
  }
  if (extras.filter && extras.filter[0]) {
    FilterProcessRows(items.data(), items.size(), extras.filter, tree, &cache.visibility);
    cache.listPids.clear();
    for (size_t i = 0; i < items.size(); ++i)
      if (cache.visibility[i] != kRowHidden) cache.listPids.push_back(items[i].pid);
  }
  if (!extras.highlights) return;
  for (DWORD pid : extras.highlights->KeptEnded()) {
    const DWORD ended = pid | kEndedRowBit;
    if (std::find(cache.rowPids.begin(), cache.rowPids.end(), ended) != cache.rowPids.end()) {
      cache.listPids.push_back(ended);  // kept already, by an earlier refresh of this step
      continue;
    }
    auto at = std::find(cache.rowPids.begin(), cache.rowPids.end(), pid);
    if (at == cache.rowPids.end()) continue;  // it had no row (filtered out)
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = int(at - cache.rowPids.begin());
    item.lParam = LPARAM(ended);
    if (!ListView_SetItem(lv, &item)) continue;
    *at = ended;
    auto known = cache.rows.find(pid);
    if (known != cache.rows.end()) {
      PROCESSVIEWCACHE::ROW& kept = cache.rows[ended];
      kept = std::move(known->second);
      cache.rows.erase(pid);
      // Its texts as last shown: the list's own are gone with the process.
      kept.last.imageName = kept.text[0].c_str();
      kept.last.description = kept.text[4].c_str();
      kept.last.company = kept.text[5].c_str();
      kept.last.path = kept.text[6].c_str();
      kept.last.user = kept.text[9].c_str();
    }
    cache.listPids.push_back(ended);
  }
}

// The extras' part after the rows are written: every row's mark, and the rows
// whose mark changed drawn again (their cells may not have).
void MarkRows(PROCESSVIEWCACHE& cache, HWND lv, const ROWEXTRAS* extras) {
  const BOOL filtering = extras && extras->filter && extras->filter[0];
  const HIGHLIGHTS* marks = extras ? extras->highlights : nullptr;
  if (!filtering && !marks && !cache.anyMark) return;
  BOOL any = FALSE;
  for (size_t j = 0; j < cache.rowPids.size(); ++j) {
    const DWORD pid = cache.rowPids[j];
    auto known = cache.rows.find(pid);
    if (known == cache.rows.end()) continue;
    ROWMARK mark = kMarkNone;
    if (pid & kEndedRowBit) {
      mark = kMarkEnded;
    } else {
      if (marks) mark = marks->MarkOf(pid);
      if (mark == kMarkNone && filtering) {
        const PROCESSROW* r = FindRow(cache.byPid, cache.items, pid);
        if (r && r->index < cache.visibility.size() && cache.visibility[r->index] == kRowAncestor) mark = kMarkAncestor;
      }
    }
    any = any || mark != kMarkNone;
    if (known->second.mark == mark) continue;
    known->second.mark = mark;
    ListView_RedrawItems(lv, int(j), int(j));
  }
  cache.anyMark = any;
}

}  // namespace

ROWMARK ProcessRowMark(const _PROCESSLISTVIEW* view, DWORD rowParam) {
  if (!view->cache.anyMark) return kMarkNone;
  auto known = view->cache.rows.find(rowParam);
  return known == view->cache.rows.end() ? kMarkNone : known->second.mark;
}

VIEWREFRESH RefreshProcessListView(_PROCESSLISTVIEW* view, const PROCESSROWSOURCE& source, BOOL blankZero,
                                   const ROWEXTRAS* extras) {
  VIEWREFRESH result = {};
  HWND lv = view->listView;
  PROCESSVIEWCACHE& cache = view->cache;
  wchar_t timeFormat[64];
  quarl::CopyW(timeFormat, 64, g_langModule.GetLangString(IDS_START_TIME_FORMAT));

  // Every item is read before any row changes. An item that cannot be read is
  // no ended process, and neither are the items of a list whose count changed
  // while it was read (its lock was not had in time at one end).
  std::vector<PROCESSROW>& items = cache.items;
  const int count = source.count(source.context);
  if (count < 0) {
    result.skipped = TRUE;
    return result;
  }
  items.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    if (!source.read(source.context, i, &items[size_t(i)])) {
      result.skipped = TRUE;
      return result;
    }
  }
  if (source.count(source.context) != count) {
    result.skipped = TRUE;
    return result;
  }
  cache.listPids.clear();
  cache.byPid.clear();
  for (int i = 0; i < count; ++i) {
    cache.listPids.push_back(items[size_t(i)].pid);
    cache.byPid.emplace_back(items[size_t(i)].pid, i);
  }
  std::sort(cache.byPid.begin(), cache.byPid.end());

  if (!CacheMatchesControl(cache, lv)) {
    // Written by another hand (or never): every cell is compared anew.
    cache.rows.clear();
    cache.listView = lv;
    ReadRowPids(&cache, lv);
  }
  const BOOL tree = view->sortMode == kSortTree;
  if (extras) PlanExtras(cache, lv, items, tree, *extras);
  ROWPLAN plan = PlanRowUpdate(cache.rowPids, cache.listPids);
  for (int row : plan.deleteRows) {
    DWORD pid = cache.rowPids[size_t(row)];
    if (ListView_DeleteItem(lv, row)) cache.rows.erase(pid);
  }
  result.removed = int(plan.deleteRows.size());

  for (DWORD pid : plan.insertPids) {
    const PROCESSROW& r = *FindRow(cache.byPid, items, pid);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT;
    item.pszText = const_cast<wchar_t*>(r.imageName ? r.imageName : L"");
    item.iImage = r.imageIndex;
    item.iIndent = tree ? r.parentCount : 0;
    item.lParam = LPARAM(pid);
    if (ListView_InsertItem(lv, &item) >= 0) {
      ++result.added;
      PROCESSVIEWCACHE::ROW& written = cache.rows[pid];
      written = PROCESSVIEWCACHE::ROW{};
      written.image = item.iImage;
      written.indent = item.iIndent;
      written.text[0] = item.pszText;
    }
  }
  if (!plan.deleteRows.empty() || !plan.insertPids.empty()) ReadRowPids(&cache, lv);

  // Rows by process, and the data in the rows' order for the sort check.
  std::vector<PROCESSROW>& shown = cache.shown;
  shown.clear();
  wchar_t cell[kCellChars];
  for (size_t j = 0; j < cache.rowPids.size(); ++j) {
    const DWORD pid = cache.rowPids[j];
    const PROCESSROW* found = FindRow(cache.byPid, items, pid);
    if (!found) {
      // An ended process's kept row takes part in the order by its last values.
      if (pid & kEndedRowBit) {
        auto kept = cache.rows.find(pid);
        if (kept != cache.rows.end()) shown.push_back(kept->second.last);
      }
      continue;
    }
    const PROCESSROW& r = *found;
    shown.push_back(r);
    auto known = cache.rows.find(pid);
    if (known == cache.rows.end()) {
      // A row whose cells were never written here: compare with the control once.
      PROCESSVIEWCACHE::ROW& fresh = cache.rows[pid];
      LVITEMW item = {};
      item.mask = LVIF_IMAGE | LVIF_INDENT;
      item.iItem = int(j);
      ListView_GetItem(lv, &item);
      fresh.image = item.iImage;
      fresh.indent = item.iIndent;
      for (int c = 0; c < kProcessColumns; ++c) {
        // One more than a cell holds, so that a longer text is never taken as
        // equal to its cut copy.
        wchar_t current[kCellChars + 1] = L"";
        ListView_GetItemText(lv, int(j), c, current, kCellChars + 1);
        fresh.text[size_t(c)] = current;
      }
      known = cache.rows.find(pid);
    }
    PROCESSVIEWCACHE::ROW& written = known->second;
    written.last = r;

    int indent = tree ? r.parentCount : 0;
    if (written.indent != indent || written.image != r.imageIndex) {
      LVITEMW item = {};
      item.mask = LVIF_IMAGE | LVIF_INDENT;
      item.iItem = int(j);
      item.iIndent = indent;
      item.iImage = r.imageIndex;
      if (ListView_SetItem(lv, &item)) {
        written.indent = indent;
        written.image = r.imageIndex;
      }
    }
    for (int c = 0; c < kProcessColumns; ++c) {
      FormatProcessCell(c, r, blankZero, timeFormat[0] ? timeFormat : nullptr, cell, kCellChars);
      std::wstring& text = written.text[size_t(c)];
      if (text == cell) continue;
      LVITEMW li = {};
      li.iSubItem = c;
      li.pszText = cell;
      if (SendMessageW(lv, LVM_SETITEMTEXTW, WPARAM(j), reinterpret_cast<LPARAM>(&li))) text = cell;
    }
  }

  if (ProcessRowsNeedSort(view->sortMode, view->reverse, shown.data(), shown.size())) {
    SORTCONTEXT ctx = {view->sortMode, view->reverse, &cache.byPid, &items, &cache};
    ListView_SortItems(lv, CompareByPid, reinterpret_cast<LPARAM>(&ctx));
    result.sorted = TRUE;
    ReadRowPids(&cache, lv);
  }
  MarkRows(cache, lv, extras);

  result.shown.reserve(shown.size());
  for (const PROCESSROW& r : shown)
    if (FindRow(cache.byPid, items, r.pid)) result.shown.push_back({r.pid, r.createdUtc});
  std::sort(result.shown.begin(), result.shown.end(),
            [](const ROWPROCESS& a, const ROWPROCESS& b) { return a.pid < b.pid; });
  return result;
}

void EnsureSelectionMark(HWND listView) {
  if (ListView_GetSelectionMark(listView) < 0) ListView_SetSelectionMark(listView, 2);
}

DWORD GetSelectedProcessID(HWND listView) {
  int row = EffectiveMarkRow(ListView_GetSelectionMark(listView), ListView_GetItemCount(listView));
  return row < 0 ? kNoProcess : RowPid(listView, row);
}

int FindProcessRow(HWND listView, DWORD pid) {
  LVFINDINFOW find = {};
  find.flags = LVFI_PARAM;
  find.lParam = LPARAM(pid);
  return int(SendMessageW(listView, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
}

}  // namespace larkon
