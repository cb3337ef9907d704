#include "larkon/shell/toolbar.h"

#include "larkon/shell/icontable.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainwindow.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

constexpr uint32_t kTag1 = quarl::Sig('T', 'O', 'O', 'L');
constexpr uint32_t kTag2 = quarl::Sig('B', 'A', 'R', '_');

}  // namespace

const TOOLBARBUTTON kToolbarButtons[kToolbarPositions] = {
    {IDM_NEW_TASK, IDI_RUN, L"Run...", L"Ausführen..."},
    {IDM_TOPMOST, IDI_TOPMOST, L"Keep Larkspan in Foreground", L"Immer im Vordergrund"},
    {0, 0, nullptr, nullptr},
    {IDM_PAGE_OUT, IDI_PAGE_OUT, L"Page Out Process", L"Prozess auslagern"},
    {IDM_PAUSE, IDI_PAUSE, L"Suspend Process", L"Prozess anhalten"},
    {IDM_CLOSE_WINDOW, IDI_CLOSE_WINDOW, L"Close Window", L"Fenster schließen"},
    {IDM_BRING_TO_FRONT, IDI_FRONT, L"Bring to Front", L"Wechseln zu"},
    {IDM_OPEN_FOLDER, IDI_FOLDER, L"Open Containing Folder", L"Übergeordneten Ordner öffnen"},
    {IDM_TERMINATE, IDI_TERMINATE, L"Terminate Process", L"Prozess abbrechen"},
    {IDM_RESTART, IDI_RESTART, L"Restart Process", L"Prozess neu starten"},
    {IDM_PROPERTIES, IDI_PROPERTIES, L"Properties", L"Eigenschaften"},
    {0, 0, nullptr, nullptr},
    {IDM_LOADSENTRY, IDI_LOADSENTRY, L"LoadSentry", L"LoadSentry"},
    {IDM_HEAPSENTRY, IDI_HEAPSENTRY, L"HeapSentry", L"HeapSentry"},
    {IDM_OPTIONS, IDI_OPTIONS, L"Options", L"Optionen"},
    {0, 0, nullptr, nullptr},
    {IDM_WEB, IDI_WEB, L"Quenby Software online", L"Quenby Software online"},
    {IDM_HELP, IDI_HELP, L"Help", L"Hilfe"},
};

BOOL IsToolbar(const _TOOLBAR* toolbar) { return toolbar && quarl::HeaderIs(toolbar->header, kTag1, kTag2); }

_TOOLBAR* CreateToolbar(HWND mainWindow) {
  auto toolbar = static_cast<_TOOLBAR*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(_TOOLBAR)));
  if (!toolbar) return nullptr;
  quarl::HeaderSet(toolbar->header, kTag1, kTag2, QUARL_CALLER_ADDRESS(), sizeof(_TOOLBAR));
  HWND w = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                           WS_CHILD | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS | CCS_TOP |
                               CCS_NODIVIDER,
                           0, 0, 0, 0, mainWindow, reinterpret_cast<HMENU>(IDC_TOOLBAR),
                           quarl::GetStoredInstance(), nullptr);
  if (!w) {
    FreeToolbar(&toolbar);
    return nullptr;
  }
  toolbar->window = w;
  SendMessageW(w, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Mixed buttons show only the icon unless a button asks for its text: the text
  // is the tooltip.
  SendMessageW(w, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  toolbar->images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, kToolbarImages, 0);
  SendMessageW(w, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolbar->images));

  TBBUTTON buttons[kToolbarPositions] = {};
  for (int i = 0; i < kToolbarPositions; ++i) {
    const TOOLBARBUTTON& b = kToolbarButtons[i];
    TBBUTTON& t = buttons[i];
    if (!b.command) {
      t.fsStyle = BTNS_SEP;
      continue;
    }
    t.iBitmap = ImageList_AddIcon(toolbar->images, TableIcon(b.icon));
    t.idCommand = int(b.command);
    t.fsState = IsCommandUnavailable(b.command) ? 0 : TBSTATE_ENABLED;
    t.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
    t.iString = reinterpret_cast<INT_PTR>(LanguagePair(b.english, b.german));
  }
  SendMessageW(w, TB_ADDBUTTONSW, kToolbarPositions, reinterpret_cast<LPARAM>(buttons));
  SendMessageW(w, TB_AUTOSIZE, 0, 0);
  ShowWindow(w, SW_SHOW);
  return toolbar;
}

int ToolbarHeight(const _TOOLBAR* toolbar) {
  if (!IsToolbar(toolbar) || !IsWindow(toolbar->window) || !(GetWindowLongW(toolbar->window, GWL_STYLE) & WS_VISIBLE))
    return 0;
  RECT rc;
  GetWindowRect(toolbar->window, &rc);
  return rc.bottom - rc.top;
}

void LayoutToolbar(_TOOLBAR* toolbar) {
  if (IsToolbar(toolbar)) SendMessageW(toolbar->window, TB_AUTOSIZE, 0, 0);
}

void EnableToolbarCommand(_TOOLBAR* toolbar, UINT command, BOOL enable) {
  if (IsToolbar(toolbar)) SendMessageW(toolbar->window, TB_ENABLEBUTTON, command, MAKELPARAM(enable ? TRUE : FALSE, 0));
}

void FreeToolbar(_TOOLBAR** toolbar) {
  _TOOLBAR* t = *toolbar;
  *toolbar = nullptr;
  if (!t) return;
  if (t->images) ImageList_Destroy(t->images);
  t->images = nullptr;
  quarl::HeaderMarkDeleted(t->header);
  HeapFree(GetProcessHeap(), 0, t);
}

}  // namespace larkon
