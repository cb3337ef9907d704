// The Virtual Memory page of the properties window: one page (4096 bytes) of
// the process's memory at a time, with the address resolver's names.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <new>
#include <vector>

#include "larkon/inspect/memrules.h"
#include "larkon/inspect/memviewer.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/languagepair.h"
#include "quarl/base/strfmt.h"
#include "quarl/procadrinfo.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

struct VMPAGE {
  _PROPERTIESWINDOW* window;
  HANDLE process;  // opened once; null when it could not be
  DWORD openError;
  HFONT font;
  HICON readIcon;
};

VMPAGE* PageOf(HWND dlg) { return reinterpret_cast<VMPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

void SystemMessage(DWORD code, wchar_t* buf, size_t cch) {
  buf[0] = 0;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                                 DWORD(cch), nullptr);
  DWORD end = n < cch ? n : DWORD(cch - 1);
  while (end && (buf[end - 1] == L'\r' || buf[end - 1] == L'\n' || buf[end - 1] == L' ')) --end;
  buf[end] = 0;
  if (!end) quarl::FormatW(buf, cch, L"%u", code);
}

void ShowError(HWND dlg, const wchar_t* format, DWORD code) {
  wchar_t message[512], text[1024];
  SystemMessage(code, message, 512);
  quarl::FormatW(text, 1024, format, message);
  ::SetDlgItemTextW(dlg, IDC_VM_DUMP, text);
}

const wchar_t* ProcessReadError() {
  return LanguagePair(L"Unable to read memory from the process's virtual memory. %s",
                      L"Aus dem virtuellen Speicher des Prozesses konnten keine Daten gelesen werden. %s");
}

const wchar_t* AddressReadError() {
  return LanguagePair(L"Unable to read memory from the specified address.\r\n\r\n%s",
                      L"Von der angegebenen Adresse konnte keine Daten gelesen werden.\r\n%s");
}

BOOL BoxAddress(HWND dlg, DWORD64* address) {
  wchar_t text[512] = L"";
  GetDlgItemTextW(dlg, IDC_VM_ADDRESS, text, 512);
  return ParseAddress(text, address);
}

void Show(HWND dlg, VMPAGE* p) {
  DWORD64 address;
  if (!BoxAddress(dlg, &address)) return;
  if (!p->process) {
    ShowError(dlg, ProcessReadError(), p->openError);
  } else {
    const MEMSOURCE source = ProcessMemSource(p->process);
    MEMREGION region = {};
    const BOOL ended = WaitForSingleObject(p->process, 0) == WAIT_OBJECT_0;
    if (ended) SetLastError(ERROR_PARTIAL_COPY);
    if (ended || !source.query(source.context, address, &region)) {
      // Nothing to describe: the address stays as typed.
      ShowError(dlg, AddressReadError(), GetLastError());
      ::SetDlgItemTextW(dlg, IDC_VM_SOURCE, L"");
    } else {
      quarl::_PROCADRINFO info;
      info.ResolveAddress(p->process, address);
      wchar_t name[256], box[320], sourceText[256];
      info.GetDisplayName(name, sizeof name);
      if (info.IsModuleValid()) {
        quarl::FormatW(box, 320, L"0x%.8I64X (%s)", address, name);
      } else {
        const wchar_t* kind = region.state == MEM_FREE        ? L"%s (MEM_FREE)"
                              : region.type == MEM_IMAGE   ? L"%s (MEM_IMAGE)"
                              : region.type == MEM_MAPPED  ? L"%s (MEM_MAPPED)"
                              : region.type == MEM_PRIVATE ? L"%s (MEM_PRIVATE)"
                                                           : L"%s";
        quarl::FormatW(box, 320, kind, name);
      }
      ::SetDlgItemTextW(dlg, IDC_VM_ADDRESS, box);
      info.GetSourceDisplayStr(sourceText, sizeof sourceText);
      ::SetDlgItemTextW(dlg, IDC_VM_SOURCE, sourceText);
      const DWORD64 end = region.base + region.size;
      const size_t want = address < region.base || address >= end ? 0
                          : end - address < kPageDumpBytes         ? size_t(end - address)
                                                                   : kPageDumpBytes;
      BYTE bytes[kPageDumpBytes];
      size_t got = 0;
      SetLastError(ERROR_PARTIAL_COPY);
      if (want && source.read(source.context, address, bytes, want, &got) && got) {
        std::vector<wchar_t> dump(DumpCapacity(got, address, DUMPSTYLE::Page));
        FormatDump(bytes, got, address, DUMPSTYLE::Page, dump.data(), dump.size());
        ::SetDlgItemTextW(dlg, IDC_VM_DUMP, dump.data());
      } else {
        ShowError(dlg, AddressReadError(), GetLastError());
      }
    }
  }
  if (MemViewerSeams().pageShown) MemViewerSeams().pageShown(dlg, address);
}

void Step(HWND dlg, VMPAGE* p, BOOL forward) {
  DWORD64 address, next;
  if (!p->process || !BoxAddress(dlg, &address)) return;
  if (!StepPage(ProcessMemSource(p->process), address, forward, &next)) return;
  wchar_t text[32];
  quarl::FormatW(text, 32, L"%I64X", next);
  ::SetDlgItemTextW(dlg, IDC_VM_ADDRESS, text);
  Show(dlg, p);
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  auto p = new (std::nothrow) VMPAGE{};
  if (!p) return TRUE;
  p->window = w;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
  quarl::Embold(dlg, IDC_PROP_TITLE);
  p->font = CreateDumpFont();
  if (p->font)
    for (int id : {IDC_VM_DUMP, IDC_VM_ADDRESS, IDC_VM_SOURCE})
      SendDlgItemMessageW(dlg, id, WM_SETFONT, reinterpret_cast<WPARAM>(p->font), FALSE);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dlg, GWLP_HINSTANCE));
  p->readIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_VM_READ), IMAGE_ICON, 16, 16, 0));
  SendDlgItemMessageW(dlg, IDOK, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(p->readIcon));
  quarl::Embold(dlg, IDOK);
  SendDlgItemMessageW(dlg, IDC_VM_ADDRESS, CB_LIMITTEXT, 256, 0);

  p->process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, w->pid);
  if (!p->process) {
    p->openError = GetLastError();
  } else if (w->created && CreationOf(p->process) != w->created) {
    // Another process has the ID now: it is not the one this window shows.
    CloseHandle(p->process);
    p->process = nullptr;
    p->openError = ERROR_INVALID_PARAMETER;
  }
  HWND combo = GetDlgItem(dlg, IDC_VM_ADDRESS);
  if (p->process) {
    struct FILL {
      HWND combo;
    } fill = {combo};
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, w->pid);
    if (snap != INVALID_HANDLE_VALUE) {
      MODULEENTRY32W me = {};
      me.dwSize = sizeof me;
      for (BOOL ok = Module32FirstW(snap, &me); ok; ok = Module32NextW(snap, &me)) {
        const wchar_t* name = me.szExePath;
        for (const wchar_t* c = me.szExePath; *c; ++c)
          if (*c == L'\\' || *c == L'/') name = c + 1;
        wchar_t entry[MAX_PATH + 32];
        quarl::FormatW(entry, MAX_PATH + 32, L"0x%.8I64X (%s)", DWORD64(ULONG_PTR(me.modBaseAddr)), name);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      }
      CloseHandle(snap);
    }
    WalkRegions(
        ProcessMemSource(p->process),
        [](void* context, const MEMREGION& r) -> BOOL {
          if (!IsCommittedPrivate(r)) return TRUE;
          wchar_t entry[96];
          quarl::FormatW(entry, 96, L"0x%.8I64X (%I64u Bytes)", r.base, r.size);
          SendMessageW(static_cast<FILL*>(context)->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
          return TRUE;
        },
        &fill);
  }
  ::SetWindowTextW(combo, L"0x00400000");
  return TRUE;
}

void DestroyPage(HWND dlg) {
  VMPAGE* p = PageOf(dlg);
  if (!p) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  for (int id : {IDC_VM_DUMP, IDC_VM_ADDRESS, IDC_VM_SOURCE}) SendDlgItemMessageW(dlg, id, WM_SETFONT, 0, FALSE);
  if (p->font) DeleteObject(p->font);
  SendDlgItemMessageW(dlg, IDOK, BM_SETIMAGE, IMAGE_ICON, 0);
  if (p->readIcon) DestroyIcon(p->readIcon);
  if (p->process) CloseHandle(p->process);
  delete p;
}

}  // namespace

INT_PTR CALLBACK VirtualMemoryPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitPage(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_SHOWWINDOW:
      if (wp)
        if (VMPAGE* p = PageOf(dlg)) Show(dlg, p);
      return FALSE;
    case WM_COMMAND: {
      VMPAGE* p = PageOf(dlg);
      if (!p) return TRUE;
      switch (LOWORD(wp)) {
        case IDOK:
          Show(dlg, p);
          break;
        case IDC_VM_NEXT:
          Step(dlg, p, TRUE);
          break;
        case IDC_VM_PREV:
          Step(dlg, p, FALSE);
          break;
      }
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
    }
    case WM_DESTROY:
      DestroyPage(dlg);
      return FALSE;
  }
  return FALSE;
}

}  // namespace larkon
