#include "larkon/inspect/propertypages.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "dovrak/runtime.h"
#include "kinetra/procmem.h"
#include "larkon/shell/actionrules.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/processnotes.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

void CopyText(wchar_t* buf, size_t cch, const wchar_t* text) { quarl::CopyW(buf, cch, text ? text : L""); }

HICON CopyOf(HICON icon) { return icon ? CopyIcon(icon) : nullptr; }

// The header both pages share: icon, name (bold), company.
void FillHeader(HWND dlg, const PROCESSFACTS& f, HICON icon) {
  SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  quarl::Embold(dlg, IDC_PANEL_NAME);
  quarl::Embold(dlg, IDC_PROP_TITLE);
  ::SetDlgItemTextW(dlg, IDC_PANEL_NAME, f.displayName);
  ::SetDlgItemTextW(dlg, IDC_PANEL_COMPANY, f.company);
}

// ---- General -------------------------------------------------------------------

struct GENERALPAGE {
  _PROPERTIESWINDOW* window;
  HWND mainWindow;  // told of a stored note, for its notes panel
  HICON icon;
  HICON folderIcon;
  HFONT notesFont;
  // The note's name as it was when the page started: the ID may name another
  // process by the time the page ends.
  wchar_t noteName[256];
};

void SetDate(HWND dlg, int id, const SYSTEMTIME& st) {
  // A zero date has no text: the field keeps its "n/a".
  if (st.wYear == 0) return;
  wchar_t date[128] = L"", time[128] = L"", text[260];
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, 128)) return;
  if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 128)) return;
  quarl::FormatW(text, 260, L"%s %s", date, time);
  ::SetDlgItemTextW(dlg, id, text);
}

BOOL InitGeneral(HWND dlg, _PROPERTIESWINDOW* w) {
  auto page = new GENERALPAGE{};
  page->window = w;
  page->mainWindow = w->mainWindow;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
  PROCESSFACTS* f = new PROCESSFACTS;
  ReadProcessFacts(w->processList, w->pid, w->created, f);
  page->icon = f->icon;
  f->icon = nullptr;
  FillHeader(dlg, *f, page->icon);

  ::SetDlgItemTextW(dlg, IDC_PROP_PATH, f->path);
  if (!quarl::IsThemeActive()) quarl::EmStaticEdge(dlg, IDC_PROP_PATH);
  SHFILEINFOW sfi = {};
  if (SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &sfi, sizeof sfi,
                     SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES))
    page->folderIcon = sfi.hIcon;
  SendDlgItemMessageW(dlg, IDC_PROP_FOLDER, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(page->folderIcon));

  if (f->found) {
    ::SetDlgItemTextW(dlg, IDC_PROP_COPYRIGHT, f->copyright);
    ::SetDlgItemTextW(dlg, IDC_PROP_FILEVERSION, f->fileVersion);
    ::SetDlgItemTextW(dlg, IDC_PROP_PRODUCTNAME, f->productName);
    ::SetDlgItemTextW(dlg, IDC_PROP_PRODUCTVERSION, f->productVersion);
    SetDate(dlg, IDC_PROP_TIMESTAMP, f->timeStamp);
    wchar_t text[64];
    quarl::FormatW(text, 64, L"%i.%i.%i.%i", int(HIWORD(f->versionHigh)), int(LOWORD(f->versionHigh)),
                   int(HIWORD(f->versionLow)), int(LOWORD(f->versionLow)));
    ::SetDlgItemTextW(dlg, IDC_PROP_FIXEDVERSION, text);
  }
  wchar_t pid[16];
  quarl::FormatW(pid, 16, L"%d", int(w->pid));
  ::SetDlgItemTextW(dlg, IDC_PROP_PID, pid);

  HWND notes = GetDlgItem(dlg, IDC_PROP_NOTES);
  page->notesFont = BRVT_LoadFont("Courier New", 0, -11);
  if (page->notesFont) SendMessageW(notes, WM_SETFONT, reinterpret_cast<WPARAM>(page->notesFont), FALSE);
  SendMessageW(notes, EM_LIMITTEXT, 1023, 0);
  quarl::CopyW(page->noteName, 256, f->imageName);
  // Without a name there is no note to load or keep.
  if (page->noteName[0])
    LoadNoteIntoEdit(notes, page->noteName);
  else
    EnableWindow(notes, FALSE);
  DestroyFacts(f);
  delete f;
  return TRUE;
}

void DestroyGeneral(HWND dlg) {
  auto page = reinterpret_cast<GENERALPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
  if (!page) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  // Only a note the user changed is stored: an untouched page must not put
  // back what it read over a newer note of the same image.
  HWND notes = GetDlgItem(dlg, IDC_PROP_NOTES);
  if (page->noteName[0] && SaveEditedNote(notes, page->noteName) && page->mainWindow) {
    // The main window compares the name with its panel's on its own thread.
    wchar_t text[kNoteChars + 1] = L"";
    GetWindowTextW(notes, text, kNoteChars + 1);
    SendMessageW(page->mainWindow, WM_NOTE_SAVED, reinterpret_cast<WPARAM>(page->noteName),
                 reinterpret_cast<LPARAM>(text));
  }
  SendDlgItemMessageW(dlg, IDC_PROP_NOTES, WM_SETFONT, 0, FALSE);
  if (page->notesFont) DeleteObject(page->notesFont);
  SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_SETICON, 0, 0);
  if (page->icon) DestroyIcon(page->icon);
  SendDlgItemMessageW(dlg, IDC_PROP_FOLDER, BM_SETIMAGE, IMAGE_ICON, 0);
  if (page->folderIcon) DestroyIcon(page->folderIcon);
  delete page;
}

void OpenFolderOfPath(HWND dlg) {
  wchar_t path[512] = L"", folder[512];
  GetDlgItemTextW(dlg, IDC_PROP_PATH, path, 512);
  if (path[0] && ContainingFolder(path, folder, 512)) ProcessActionEnv().openFolder(folder);
}

// ---- Start ---------------------------------------------------------------------

struct STARTPAGE {
  HICON icon;
  HICON parentIcon;  // a copy of the parent's, or the "no parent" picture
};

void FillParent(HWND dlg, STARTPAGE* page, TL_PROCESSLIST* list, DWORD parentPid, HINSTANCE module) {
  PROCESSFACTS* p = new PROCESSFACTS;
  ReadProcessFacts(list, parentPid, 0, p);
  const int present[] = {IDC_PROP_PARENT_NAME, IDC_PROP_PARENT_COMPANY, IDC_PROP_PARENT_PIDLABEL, IDC_PROP_PARENT_PID};
  if (p->found) {
    page->parentIcon = p->icon;
    p->icon = nullptr;
    quarl::Embold(dlg, IDC_PROP_PARENT_NAME);
    ::SetDlgItemTextW(dlg, IDC_PROP_PARENT_NAME, p->displayName);
    ::SetDlgItemTextW(dlg, IDC_PROP_PARENT_COMPANY, p->company);
    wchar_t pid[16];
    quarl::FormatW(pid, 16, L"%d", int(parentPid));
    ::SetDlgItemTextW(dlg, IDC_PROP_PARENT_PID, pid);
    ShowWindow(GetDlgItem(dlg, IDC_PROP_PARENT_MISSING), SW_HIDE);
  } else {
    page->parentIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_PROP_PARENT_GONE), IMAGE_ICON, 32, 32, 0));
    for (int id : present) ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, IDC_PROP_PARENT_MISSING), SW_SHOW);
  }
  SendDlgItemMessageW(dlg, IDC_PROP_PARENT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(page->parentIcon), 0);
  DestroyFacts(p);
  delete p;
}

void FillEnvironment(HWND dlg, DWORD pid, HINSTANCE module) {
  HWND lv = GetDlgItem(dlg, IDC_PROP_ENVIRONMENT);
  ListView_SetExtendedListViewStyle(lv, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  wchar_t text[128];
  quarl::CopyW(text, 128, g_langModule.GetLangString(IDS_PROP_ITEM));
  quarl::ListViewAddColumn(lv, 0, text, 165, LVCFMT_LEFT);
  quarl::CopyW(text, 128, g_langModule.GetLangString(IDS_PROP_VALUE));
  quarl::ListViewAddColumn(lv, 1, text, 247, LVCFMT_LEFT);
  // The list owns its image list (no shared style) and releases it with itself.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  if (images) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_PROP_VARIABLE), IMAGE_ICON, 16, 16, 0));
    if (icon) {
      ImageList_AddIcon(images, icon);
      DestroyIcon(icon);
    }
    ListView_SetImageList(lv, images, LVSIL_SMALL);
  }
  // The reader gives the size in bytes; a block cut at its limit has no final
  // terminator, so the parser is given the size and a few zero bytes follow.
  DWORD size = 0;
  if (!PDM_GetProcessEnvironmentBlock(pid, nullptr, &size) || !size) return;
  std::vector<BYTE> block(size_t(size) + 4, 0);
  DWORD filled = size;
  if (!PDM_GetProcessEnvironmentBlock(pid, block.data(), &filled)) return;
  if (filled > size) filled = size;
  for (const ENVVARIABLE& v : ParseEnvironmentBlock(block.data(), filled)) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = 0;  // at the top: the list shows the block from its end
    item.pszText = const_cast<wchar_t*>(v.name.c_str());
    const int row = ListView_InsertItem(lv, &item);
    if (row >= 0) ListView_SetItemText(lv, row, 1, const_cast<wchar_t*>(v.value.c_str()));
  }
  ListView_SetColumnWidth(lv, 0, LVSCW_AUTOSIZE);
  ListView_SetColumnWidth(lv, 1, LVSCW_AUTOSIZE_USEHEADER);
}

BOOL InitStart(HWND dlg, _PROPERTIESWINDOW* w) {
  PROCESSFACTS* f = new PROCESSFACTS;
  ReadProcessFacts(w->processList, w->pid, w->created, f);
  if (!f->found) {
    DestroyFacts(f);
    delete f;
    PageMessage(dlg, IDS_PROP_GONE, MB_OK | MB_ICONWARNING);
    EndPage(dlg);
    return TRUE;
  }
  auto page = new STARTPAGE{};
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
  page->icon = f->icon;
  f->icon = nullptr;
  FillHeader(dlg, *f, page->icon);
  ::SetDlgItemTextW(dlg, IDC_PROP_COMMANDLINE, f->commandLine);
  if (!quarl::IsThemeActive()) quarl::EmStaticEdge(dlg, IDC_PROP_COMMANDLINE);

  wchar_t unknown[128], today[128], yesterday[128], date[128], text[256];
  quarl::CopyW(unknown, 128, g_langModule.GetLangString(IDS_UNKNOWN_USER));
  quarl::CopyW(today, 128, g_langModule.GetLangString(IDS_PROP_TODAY));
  quarl::CopyW(yesterday, 128, g_langModule.GetLangString(IDS_PROP_YESTERDAY));
  quarl::CopyW(date, 128, g_langModule.GetLangString(IDS_PROP_DATE));
  SYSTEMTIME now;
  GetLocalTime(&now);
  FormatStartTime(f->creation, now, {unknown, today, yesterday, date}, text, 256);
  ::SetDlgItemTextW(dlg, IDC_PROP_STARTTIME, text);

  FillParent(dlg, page, w->processList, f->parentPid, w->module);
  FillEnvironment(dlg, w->pid, w->module);
  DestroyFacts(f);
  delete f;
  return TRUE;
}

void DestroyStart(HWND dlg) {
  auto page = reinterpret_cast<STARTPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
  if (!page) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_SETICON, 0, 0);
  SendDlgItemMessageW(dlg, IDC_PROP_PARENT_ICON, STM_SETICON, 0, 0);
  if (page->icon) DestroyIcon(page->icon);
  if (page->parentIcon) DestroyIcon(page->parentIcon);
  delete page;
}

}  // namespace

int PageMessage(HWND owner, UINT text, UINT type) {
  wchar_t body[512], caption[256];
  quarl::CopyW(body, 512, g_langModule.GetLangString(text));
  quarl::CopyW(caption, 256, g_langModule.GetLangString(IDS_PROP_CAPTION));
  if (auto box = PropertiesSeams().messageBox) return box(owner, body, caption, type);
  return MessageBoxW(owner, body, caption, type);
}

// A page ends through its frame, which forgets its handle first.
void EndPage(HWND page) {
  HWND frame = GetParent(page);
  if (frame) PostMessageW(frame, WM_PAGE_ENDED, reinterpret_cast<WPARAM>(page), 0);
}

BOOL CheckRecord(HWND dlg, LPARAM lp) {
  if (lp) return TRUE;
  PageMessage(dlg, IDS_PROP_ERROR, MB_OK | MB_ICONERROR);
  EndPage(dlg);
  return FALSE;
}

void ReadProcessFacts(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, PROCESSFACTS* f) {
  *f = PROCESSFACTS{};
  if (!list) return;
  list->HoldPasses();
  const int i = list->GetItemByPID(pid);
  if (i >= 0 && (!created || list->GetItemCreateTime(i) == created)) {
    f->found = TRUE;
    f->created = list->GetItemCreateTime(i);
    f->creation = list->GetItemCreationTime(i);
    f->parentPid = list->GetItemParentPID(i);
    CopyText(f->displayName, 512, list->GetItemDisplayName(i));
    CopyText(f->company, 512, list->GetItemInfoCompanyName(i));
    CopyText(f->imageName, 256, list->GetItemImageName(i));
    CopyText(f->path, 1024, list->GetItemPathName(i));
    if (kinetra::_TASKDATASTATIC* s = list->GetItemStaticData(i)) {
      CopyText(f->commandLine, 1024, s->GetCommandLineW());
      kinetra::_IMAGEINFO* info = s->GetImageInfo();
      info->GetCopyright(f->copyright, sizeof f->copyright);
      info->GetFileVersion(f->fileVersion, sizeof f->fileVersion);
      info->GetProductName(f->productName, sizeof f->productName);
      info->GetProductVersion(f->productVersion, sizeof f->productVersion);
      f->timeStamp = info->GetTimeStamp();
      f->versionHigh = info->GetVersionHigh();
      f->versionLow = info->GetVersionLow();
    }
    // The item's icons go two passes after the process: the pages keep copies.
    f->icon = CopyOf(list->GetItemIcon(i));
    f->iconSmall = CopyOf(list->GetItemIconSmall(i));
  }
  list->ReleasePasses();
}

void DestroyFacts(PROCESSFACTS* f) {
  if (f->icon) DestroyIcon(f->icon);
  if (f->iconSmall) DestroyIcon(f->iconSmall);
  f->icon = f->iconSmall = nullptr;
}

INT_PTR CALLBACK GeneralPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitGeneral(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_PROP_FOLDER && HIWORD(wp) == BN_CLICKED) OpenFolderOfPath(dlg);
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
    case WM_DESTROY:
      DestroyGeneral(dlg);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK StartPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitStart(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_COMMAND:
      return TRUE;
    case WM_DESTROY:
      DestroyStart(dlg);
      return TRUE;
  }
  return FALSE;
}

}  // namespace larkon
