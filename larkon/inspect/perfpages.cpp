#include "larkon/inspect/perfpages.h"

#include <commctrl.h>

#include "kinetra/taskdata.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/perfgraph.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// Milliseconds per two pixels of the history graphs.
constexpr DWORD kGraphStepMs = 500;

struct GRAPHSTYLE {
  DWORD series;
  COLORREF fill;
  COLORREF line;
};
constexpr GRAPHSTYLE kCpuGraph = {0, 0x008000, 0x00FF00};
constexpr GRAPHSTYLE kMemoryGraph = {1, 0x008080, 0x00FFFF};

void DrawEmptyGrid(HWND control) {
  quarl::PERFGRAPH graph;
  graph.Init(10, 10, 0);
  if (graph.RenderOpen(control, nullptr, kGraphStepMs)) {
    graph.RenderGrid();
    graph.RenderClose();
  }
  graph.Delete();
}

void DrawGraph(HWND control, quarl::PERFGRAPH* graph, const GRAPHSTYLE& style) {
  // No history yet: the same empty grid as for a process that is gone.
  if (!graph || !graph->RenderOpen(control, nullptr, kGraphStepMs)) {
    DrawEmptyGrid(control);
    return;
  }
  graph->RenderFill(style.fill, style.series);
  graph->RenderGrid();
  graph->RenderLine(style.line, style.series);
  graph->RenderClose();
}

// The item of that process in the held list, or -1.
int FindItem(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created) {
  const int i = list->GetItemByPID(pid);
  if (i < 0) return -1;
  // Another creation time under the same ID is another process.
  if (created && list->GetItemCreateTime(i) != created) return -1;
  return i;
}

template <typename FIGURES, typename READ>
PERFREAD ReadHeld(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HWND graph, const GRAPHSTYLE& style,
                  FIGURES* f, READ read) {
  if (!list || !list->TryHoldPasses()) return PERFREAD::Busy;
  const int i = FindItem(list, pid, created);
  kinetra::_TASKDATADYNAMIC* dyn = i >= 0 ? list->GetItemDynamicData(i) : nullptr;
  PERFREAD result = PERFREAD::Gone;
  if (dyn) {
    *f = FIGURES{};
    read(list, i, dyn, f);
    result = PERFREAD::Read;
  }
  if (graph) {
    if (dyn)
      DrawGraph(graph, dyn->GetGraph(), style);
    else
      DrawEmptyGrid(graph);
  }
  list->ReleasePasses();
  return result;
}

// ---- the page record -------------------------------------------------------------

struct PERFPAGE {
  _PROPERTIESWINDOW* window;
  BOOL memory;
  HICON icons[2];
  // Loaded once: the language module's texts live in a ring shared by threads.
  wchar_t priorities[PN_COUNT][64];
  wchar_t oneDay[64];
  wchar_t days[64];
  wchar_t notAvailable[64];
  // The texts of one tick, kept here: a tick comes every 100 ms.
  FIELDTEXT fields[int(PF_COUNT) > int(MF_COUNT) ? int(PF_COUNT) : int(MF_COUNT)];
};

PERFPAGE* PageOf(HWND dlg) { return reinterpret_cast<PERFPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

void LoadText(wchar_t* buf, UINT id) { quarl::CopyW(buf, 64, g_langModule.GetLangString(id)); }

const int kPerfControls[PF_COUNT] = {
    IDC_PPG_CPU,         IDC_PPG_PRIORITY,    IDC_PPG_TOTALTIME,  IDC_PPG_KERNELTIME, IDC_PPG_USERTIME,
    IDC_PPG_RUNTIME,     IDC_PPG_WRITEOPS,    IDC_PPG_WRITEDELTA, IDC_PPG_READOPS,    IDC_PPG_READDELTA,
    IDC_PPG_OTHEROPS,    IDC_PPG_OTHERDELTA,  IDC_PPG_PAGEFAULTS};
const int kMemControls[MF_COUNT] = {
    IDC_PPG_PHYSICAL, IDC_PPG_PHYSICALPEAK, IDC_PPG_PHYSICALDELTA, IDC_PPG_PAGED, IDC_PPG_PAGEDPEAK,
    IDC_PPG_PAGEDDELTA, IDC_PPG_PRIVATE, IDC_PPG_HANDLES, IDC_PPG_GDIOBJECTS, IDC_PPG_USEROBJECTS};

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w, BOOL memory) {
  auto page = new PERFPAGE{};
  page->window = w;
  page->memory = memory;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
  static const UINT kPriorityIds[PN_COUNT] = {IDS_PRIO_REALTIME, IDS_PRIO_HIGH, IDS_PRIO_ABOVE_NORMAL,
                                              IDS_PRIO_NORMAL, IDS_PRIO_BELOW_NORMAL, IDS_PRIO_IDLE};
  for (int i = 0; i < PN_COUNT; ++i) LoadText(page->priorities[i], kPriorityIds[i]);
  LoadText(page->oneDay, IDS_DAY_PREFIX_ONE);
  LoadText(page->days, IDS_DAY_PREFIX_MANY);
  // The template's own "n/a" is the language's.
  GetDlgItemTextW(dlg, memory ? IDC_PPG_PHYSICAL : IDC_PPG_KERNELUSAGE, page->notAvailable, 64);

  static const UINT kIcons[2] = {IDI_PROP_PERFORMANCE, IDI_PROP_MEMINFO};
  static const int kIconControls[2] = {IDC_PPG_ICON1, IDC_PPG_ICON2};
  for (int i = 0; i < 2; ++i) {
    page->icons[i] = static_cast<HICON>(LoadImageW(w->module, MAKEINTRESOURCEW(kIcons[i]), IMAGE_ICON, 16, 16, 0));
    SendDlgItemMessageW(dlg, kIconControls[i], STM_SETICON, reinterpret_cast<WPARAM>(page->icons[i]), 0);
  }
  static const int kBold[] = {IDC_PROP_TITLE, IDC_PPG_GROUP1, IDC_PPG_GROUP2, IDC_PPG_CPU, IDC_PPG_PRIORITY,
                              IDC_PPG_TOTALTIME, IDC_PPG_WRITEOPS, IDC_PPG_READOPS, IDC_PPG_OTHEROPS,
                              IDC_PPG_PAGEFAULTS, IDC_PPG_PHYSICAL, IDC_PPG_PAGED, IDC_PPG_PRIVATE,
                              IDC_PPG_HANDLES, IDC_PPG_GDIOBJECTS, IDC_PPG_USEROBJECTS};
  for (int id : kBold)
    if (GetDlgItem(dlg, id)) quarl::Embold(dlg, id);
  if (!memory) SendDlgItemMessageW(dlg, IDC_PPG_CPUBAR, PBM_SETRANGE32, 0, 100);
  SetTimer(dlg, kPerfPageTimer, 0, nullptr);
  return TRUE;
}

void DestroyPage(HWND dlg) {
  PERFPAGE* page = PageOf(dlg);
  if (!page) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  KillTimer(dlg, kPerfPageTimer);
  static const int kIconControls[2] = {IDC_PPG_ICON1, IDC_PPG_ICON2};
  for (int i = 0; i < 2; ++i) {
    SendDlgItemMessageW(dlg, kIconControls[i], STM_SETICON, 0, 0);
    if (page->icons[i]) DestroyIcon(page->icons[i]);
  }
  delete page;
}

void SetFields(HWND dlg, const FIELDTEXT* fields, const int* controls, int count) {
  for (int i = 0; i < count; ++i)
    if (fields[i].set) quarl::SetDlgItemTextW(dlg, controls[i], fields[i].text);
}

PERFREAD RefreshPerformance(HWND dlg, PERFPAGE* page) {
  _PROPERTIESWINDOW* w = page->window;
  HWND graph = IsWindowVisible(dlg) ? GetDlgItem(dlg, IDC_PPG_GRAPH) : nullptr;
  PERFFIGURES f;
  const PERFREAD found = ReadPerformance(w->processList, w->pid, w->created, graph, &f);
  if (found != PERFREAD::Read) return found;
  PERFTEXTS texts = {{page->oneDay, page->days}, {}, page->notAvailable};
  for (int i = 0; i < PN_COUNT; ++i) texts.priorities[i] = page->priorities[i];
  FormatPerformanceFields(f, texts, page->fields);
  SetFields(dlg, page->fields, kPerfControls, PF_COUNT);
  SendDlgItemMessageW(dlg, IDC_PPG_CPUBAR, PBM_SETPOS, f.cpuUsage, 0);
  return found;
}

PERFREAD RefreshMemory(HWND dlg, PERFPAGE* page) {
  _PROPERTIESWINDOW* w = page->window;
  HWND graph = IsWindowVisible(dlg) ? GetDlgItem(dlg, IDC_PPG_MEMGRAPH) : nullptr;
  MEMFIGURES f;
  const PERFREAD found = ReadMemory(w->processList, w->pid, w->created, graph, &f);
  if (found != PERFREAD::Read) return found;
  FormatMemoryFields(f, page->fields);
  SetFields(dlg, page->fields, kMemControls, MF_COUNT);
  return found;
}

BOOL IsListed(_PROPERTIESWINDOW* w) {
  TL_PROCESSLIST* list = w->processList;
  if (!list) return FALSE;
  list->HoldPasses();
  const BOOL listed = FindItem(list, w->pid, w->created) >= 0;
  list->ReleasePasses();
  return listed;
}

INT_PTR PageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, BOOL memory) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (!CheckRecord(dlg, lp)) return TRUE;
      auto w = reinterpret_cast<_PROPERTIESWINDOW*>(lp);
      if (memory && !IsListed(w)) {
        // Told outside the list's hold: the box waits for the user.
        PageMessage(dlg, IDS_PROP_GONE, MB_OK | MB_ICONWARNING);
        EndPage(dlg);
        return TRUE;
      }
      return InitPage(dlg, w, memory);
    }
    case WM_DRAWITEM:
      // The graphs are drawn at each tick; between ticks the picture stays.
      if (wp == IDC_PPG_GRAPH || wp == IDC_PPG_MEMGRAPH) {
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER: {
      if (wp != kPerfPageTimer) return FALSE;
      KillTimer(dlg, kPerfPageTimer);
      PERFPAGE* page = PageOf(dlg);
      if (!page) return TRUE;
      const PERFREAD found = memory ? RefreshMemory(dlg, page) : RefreshPerformance(dlg, page);
      if (auto ticked = PropertiesSeams().pageTicked) ticked(dlg, int(found));
      SetTimer(dlg, kPerfPageTimer, kPerfPageIntervalMs, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      return TRUE;
    case WM_DESTROY:
      DestroyPage(dlg);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

PERFREAD ReadPerformance(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HWND graph, PERFFIGURES* f) {
  return ReadHeld(list, pid, created, graph, kCpuGraph, f,
                  [](TL_PROCESSLIST* l, int i, kinetra::_TASKDATADYNAMIC* d, PERFFIGURES* out) {
                    out->cpuUsage = l->GetItemCPUUsage(i);
                    out->priorityClass = l->GetItemProcessPriority(i);
                    out->created = l->GetItemCreationTime(i);
                    out->runtime = l->GetItemRuntime(i);
                    out->kernel = l->GetItemKernelTime(i);
                    out->user = l->GetItemUserTime(i);
                    out->cpuTime = d->GetCPUTime();
                    out->ioOperations[IO_WRITE] = d->GetIOWriteOperationCount();
                    out->ioOperations[IO_READ] = d->GetIOReadOperationCount();
                    out->ioOperations[IO_OTHER] = d->GetIOOtherOperationCount();
                    out->ioBytes[IO_WRITE] = d->GetIOWriteTransferBytes();
                    out->ioBytes[IO_READ] = d->GetIOReadTransferBytes();
                    out->ioBytes[IO_OTHER] = d->GetIOOtherTransferBytes();
                    out->ioDelta[IO_WRITE] = d->GetIOWriteTransferDelta();
                    out->ioDelta[IO_READ] = d->GetIOReadTransferDelta();
                    out->ioDelta[IO_OTHER] = d->GetIOOtherTransferDelta();
                    out->pagefaults = d->GetPagefaultCount();
                  });
}

PERFREAD ReadMemory(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HWND graph, MEMFIGURES* f) {
  return ReadHeld(list, pid, created, graph, kMemoryGraph, f,
                  [](TL_PROCESSLIST* l, int i, kinetra::_TASKDATADYNAMIC* d, MEMFIGURES* out) {
                    out->physical = d->GetPhysicalMemoryBytes();
                    out->physicalPeak = d->GetPhysicalMemoryPeak();
                    out->physicalDelta = d->GetPhysicalMemoryDelta();
                    out->pagefile = d->GetPagefileBytes();
                    out->pagefilePeak = d->GetPagefilePeak();
                    out->pagefileDelta = d->GetPagefileDelta();
                    out->privateBytes = d->GetPrivateBytes();
                    out->handles = l->GetItemHandleCount(i);
                    out->gdiObjects = l->GetItemGDIObjectCount(i);
                    out->userObjects = l->GetItemUserObjectCount(i);
                  });
}

INT_PTR CALLBACK PerformancePageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return PageProc(dlg, msg, wp, lp, FALSE);
}

INT_PTR CALLBACK MemoryPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return PageProc(dlg, msg, wp, lp, TRUE);
}

}  // namespace larkon
