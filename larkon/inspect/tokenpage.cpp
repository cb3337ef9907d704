#include "larkon/inspect/tokenpage.h"

#include <commctrl.h>

#include <vector>

#include "larkon/inspect/propertypages.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

const TOKENAPI* g_api = &SystemTokenApi();

// The token's answers are a few hundred bytes; anything far beyond is no token.
constexpr DWORD kMaxTokenBytes = 1u << 20;

struct TEXTBUFFERS {
  wchar_t owner[64], mandatory[64], byDefault[64], enabled[64], restricted[64], removed[64], usedForAccess[64],
      disabled[64], logonId[128], unknownGroup[128], unknownPrivilege[128];
  TOKENTEXTS texts;
};

void Load(wchar_t* buf, size_t cch, UINT id) { quarl::CopyW(buf, cch, g_langModule.GetLangString(id)); }

void LoadTexts(TEXTBUFFERS* b) {
  Load(b->owner, 64, IDS_TOKEN_OWNER);
  Load(b->mandatory, 64, IDS_TOKEN_MANDATORY);
  Load(b->byDefault, 64, IDS_TOKEN_DEFAULT);
  Load(b->enabled, 64, IDS_TOKEN_ENABLED);
  Load(b->restricted, 64, IDS_TOKEN_RESTRICTED);
  Load(b->removed, 64, IDS_TOKEN_REMOVED);
  Load(b->usedForAccess, 64, IDS_TOKEN_USEDFORACCESS);
  Load(b->disabled, 64, IDS_TOKEN_DISABLED);
  Load(b->logonId, 128, IDS_TOKEN_LOGONID);
  Load(b->unknownGroup, 128, IDS_TOKEN_UNKNOWNGROUP);
  Load(b->unknownPrivilege, 128, IDS_TOKEN_UNKNOWNPRIVILEGE);
  b->texts = {b->owner,         b->mandatory, b->byDefault,    b->enabled,      b->restricted,      b->removed,
              b->usedForAccess, b->disabled,  b->logonId,      b->unknownGroup, b->unknownPrivilege};
}

// One class of the token as the system returns it: sized, allocated, read;
// only the bytes the read reported count.
std::vector<BYTE> Query(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
  DWORD needed = 0;
  g_api->tokenInformation(token, cls, nullptr, 0, &needed);
  if (!needed || needed > kMaxTokenBytes) return {};
  std::vector<BYTE> buf(needed);
  DWORD got = 0;
  if (!g_api->tokenInformation(token, cls, buf.data(), needed, &got)) return {};
  buf.resize(got < needed ? got : needed);
  return buf;
}

HIMAGELIST Images(HINSTANCE module, std::initializer_list<UINT> ids) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, int(ids.size()), 0);
  if (!images) return nullptr;
  for (UINT id : ids) {
    // The image list keeps a copy: the loaded icon is not needed after.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    if (!icon || ImageList_AddIcon(images, icon) < 0) ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
    if (icon) DestroyIcon(icon);
  }
  return images;
}

void AddColumn(HWND lv, int index, UINT text, int width) {
  wchar_t title[128];
  Load(title, 128, text);
  quarl::ListViewAddColumn(lv, index, title, width, LVCFMT_LEFT);
}

void SetUpList(HWND lv, HIMAGELIST images) {
  ListView_SetExtendedListViewStyle(lv, ListView_GetExtendedListViewStyle(lv) | LVS_EX_FULLROWSELECT);
  // The list owns its image list and destroys it with itself.
  if (images) ListView_SetImageList(lv, images, LVSIL_SMALL);
}

int InsertRow(HWND lv, const wchar_t* text, int image) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = 0;  // at the top: the list shows the token's order reversed
  item.pszText = const_cast<wchar_t*>(text);
  item.iImage = image;
  return ListView_InsertItem(lv, &item);
}

void FillUser(HWND dlg, HANDLE token) {
  std::vector<BYTE> buf = Query(token, TokenUser);
  PSID sid = ReadTokenUser(buf.data(), buf.size());
  wchar_t domain[kTokenNameChars], name[kTokenNameChars], text[256];
  if (sid && LookUpAccount(*g_api, sid, domain, kTokenNameChars, name, kTokenNameChars) && name[0])
    FormatAccountName(domain, name, text, 256);
  else
    Load(text, 256, IDS_UNKNOWN_USER);
  ::SetDlgItemTextW(dlg, IDC_TOKEN_USER, text);
  wchar_t sidText[kTokenNameChars] = L"";
  if (sid) SidText(*g_api, sid, sidText, kTokenNameChars);
  ::SetDlgItemTextW(dlg, IDC_TOKEN_SID, sidText);
}

void FillGroups(HWND dlg, HANDLE token, const TOKENTEXTS& t) {
  HWND lv = GetDlgItem(dlg, IDC_TOKEN_GROUPS);
  std::vector<BYTE> buf = Query(token, TokenGroups);
  for (const SID_AND_ATTRIBUTES& g : ReadTokenGroups(buf.data(), buf.size())) {
    wchar_t text[kTokenNameChars];
    GroupNameText(*g_api, g.Sid, g.Attributes, t, text, kTokenNameChars);
    const int row = InsertRow(lv, text, 0);
    if (row < 0) continue;
    FormatGroupFlags(g.Attributes, t, text, kTokenNameChars);
    ListView_SetItemText(lv, row, 1, text);
  }
}

void FillPrivileges(HWND dlg, HANDLE token, const TOKENTEXTS& t) {
  HWND lv = GetDlgItem(dlg, IDC_TOKEN_PRIVILEGES);
  std::vector<BYTE> buf = Query(token, TokenPrivileges);
  for (const LUID_AND_ATTRIBUTES& p : ReadTokenPrivileges(buf.data(), buf.size())) {
    wchar_t name[kTokenNameChars], text[kTokenNameChars];
    const BOOL named = LookUpPrivilegeName(*g_api, p.Luid, name, kTokenNameChars);
    if (!named) FormatUnknownPrivilege(p.Luid, t, name, kTokenNameChars);
    const int row = InsertRow(lv, name, PrivilegeImage(p.Attributes));
    if (row < 0) continue;
    FormatPrivilegeFlags(p.Attributes, t, text, kPrivilegeFlagChars);
    ListView_SetItemText(lv, row, 1, text);
    if (named && LookUpPrivilegeDisplayName(*g_api, name, text, kTokenNameChars))
      ListView_SetItemText(lv, row, 2, text);
  }
}

// The token of the process the window shows, or null: a process of another
// creation time under the ID is another process, whose token is not shown.
HANDLE OpenShownToken(_PROPERTIESWINDOW* w, HANDLE* process) {
  *process = g_api->openProcess(PROCESS_QUERY_INFORMATION, FALSE, w->pid);
  if (!*process) return nullptr;
  if (w->created) {
    FILETIME created = {}, exited, kernel, user;
    const BOOL timed = g_api->processTimes(*process, &created, &exited, &kernel, &user);
    const ULONGLONG actual = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    if (!timed || actual != w->created) return nullptr;
  }
  HANDLE token = nullptr;
  if (!g_api->openToken(*process, TOKEN_QUERY, &token)) return nullptr;
  return token;
}

BOOL InitToken(HWND dlg, _PROPERTIESWINDOW* w) {
  quarl::Embold(dlg, IDC_PROP_TITLE);
  HWND groups = GetDlgItem(dlg, IDC_TOKEN_GROUPS), privileges = GetDlgItem(dlg, IDC_TOKEN_PRIVILEGES);
  SetUpList(groups, Images(w->module, {IDI_PROP_TOKEN}));
  SetUpList(privileges, Images(w->module, {IDI_TOKEN_PRIVILEGE, IDI_TOKEN_PRIVILEGE_OFF}));
  AddColumn(groups, 0, IDS_TOKEN_GROUPNAME, 180);
  AddColumn(groups, 1, IDS_TOKEN_FLAGS, 180);
  AddColumn(privileges, 0, IDS_TOKEN_PRIVILEGE, 180);
  AddColumn(privileges, 1, IDS_TOKEN_FLAGS, 180);
  AddColumn(privileges, 2, IDS_COL_DESCRIPTION, 200);

  auto texts = new TEXTBUFFERS;
  LoadTexts(texts);
  HANDLE process = nullptr;
  if (HANDLE token = OpenShownToken(w, &process)) {
    DWORD session = 0, got = 0;
    if (g_api->tokenInformation(token, TokenSessionId, &session, sizeof session, &got) && got >= sizeof session) {
      wchar_t text[16];
      quarl::FormatW(text, 16, L"%d", int(session));
      ::SetDlgItemTextW(dlg, IDC_TOKEN_SESSION, text);
    }
    FillUser(dlg, token);
    FillGroups(dlg, token, texts->texts);
    FillPrivileges(dlg, token, texts->texts);
    g_api->closeHandle(token);
  }
  if (process) g_api->closeHandle(process);
  delete texts;

  const BOOL groupRows = ListView_GetItemCount(groups) > 0;
  if (groupRows) ListView_SetColumnWidth(groups, 0, LVSCW_AUTOSIZE);
  ListView_SetColumnWidth(groups, 1, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetColumnWidth(groups, 1, ListView_GetColumnWidth(groups, 1) - 20);
  if (groupRows) ListView_SetColumnWidth(groups, 1, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetColumnWidth(privileges, 1, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetColumnWidth(privileges, 1, ListView_GetColumnWidth(privileges, 1) - 20);
  // Not the last column: fitted to its header alone it would cut "Default Enabled ".
  if (ListView_GetItemCount(privileges) > 0) ListView_SetColumnWidth(privileges, 1, LVSCW_AUTOSIZE);
  ListView_SetColumnWidth(privileges, 2, LVSCW_AUTOSIZE);
  return TRUE;
}

}  // namespace

void SetTokenPageApi(const TOKENAPI* api) { g_api = api ? api : &SystemTokenApi(); }

INT_PTR CALLBACK TokenPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitToken(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_COMMAND:
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
  }
  return FALSE;
}

}  // namespace larkon
