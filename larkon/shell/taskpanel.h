// The task-info panel under the process list: a container (dialog 201) with the
// summary of the selected process (dialog 181) and a notebook (dialog 184) of
// four pages: the process's CPU history (191), its start (190), its note (214)
// and a memory page (192) that only a hidden tab reaches. All of it lives on the
// main window's thread; the refresh worker only draws the graph.
#pragma once

#include <windows.h>

#include "larkon/shell/processrules.h"

class TL_PROCESSLIST;

namespace larkon {

// The notebook's pages in tab order: Performance, General, Notes, Memory.
constexpr int kPanelPages = 4;

struct TASKPANEL {
  HWND container;  // 201
  HWND summary;    // 181
  HWND notebook;   // 184
  HWND pages[kPanelPages];  // 191, 190, 214, 192
  int page;        // the page shown
  // The process whose values the summary shows (1016 holds its PID).
  DWORD shownPid;
  ULONGLONG shownCreated;
  HWND graph;  // 1057 of the Performance page, drawn by the refresh worker
};

// Loads the panel's dialogs on the main window (its thread); FALSE when the
// container cannot be made. The Performance page is shown.
BOOL CreateTaskPanel(HWND mainWindow);
// Releases what the panel owns (its icon copies, the notes font); the windows
// go with the main window.
void DestroyTaskPanel();
const TASKPANEL& GetTaskPanel();

// Places the container (client coordinates of the main window) and shows it,
// with or without the notebook.
void PlaceTaskPanel(const PLACE& place, BOOL show, BOOL showNotebook);
// Shows the page of a tab command (3556, 1012, 1015, 1014), its tab pressed and
// the others released.
void ShowPanelPage(UINT tabCommand);

// The summary and the General page for that process (its creation time 0 when
// unknown). A process the list no longer has (or whose ID now names another
// process) leaves the panel as it is. Texts and icons are written only when
// they changed.
void RefreshTaskPanel(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created);
// Draws the process's CPU history into the Performance page. Called by the
// refresh worker between its passes (so no item can go meanwhile): it reads the
// list and the graph, and never a control but the graph's own window. Into the
// given DC (the control's own when null). FALSE when nothing was drawn.
BOOL DrawPanelGraph(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HDC dc = nullptr);

// The notes edit (1062 of the Notes page).
HWND PanelNotesEdit();

}  // namespace larkon
