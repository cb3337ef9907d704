// The General and Start pages of the properties window, and the copy of one
// process's facts they are filled from.
#pragma once

#include <windows.h>

#include "larkon/inspect/propertieswindow.h"

namespace larkon {

// Sent by a page to its frame (wParam = the page) when it ends itself: the
// frame takes it out of its record and tree, then destroys it.
constexpr UINT WM_PAGE_ENDED = WM_APP + 40;

// What the pages show of one process, copied out of the list in one hold of
// its passes (a pass that removes an earlier item moves the indices, and the
// item's texts and icons go with it).
struct PROCESSFACTS {
  BOOL found;
  ULONGLONG created;  // the list's units
  SYSTEMTIME creation;  // local
  DWORD parentPid;
  wchar_t displayName[512];
  wchar_t company[512];
  wchar_t imageName[256];
  wchar_t path[1024];
  wchar_t commandLine[1024];
  wchar_t copyright[1024];
  wchar_t fileVersion[1024];
  wchar_t productName[1024];
  wchar_t productVersion[1024];
  SYSTEMTIME timeStamp;
  DWORD versionHigh;
  DWORD versionLow;
  HICON icon;       // copies: the caller's to destroy (DestroyFacts)
  HICON iconSmall;
};

// The facts of the process with that ID and creation time (0: any); found is
// FALSE (and every text empty) when the list has no such process.
void ReadProcessFacts(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, PROCESSFACTS* facts);
void DestroyFacts(PROCESSFACTS* facts);

// A message box of the properties window (caption "Process Properties") over
// a page; through the test seam when one is set.
int PageMessage(HWND owner, UINT text, UINT type);
// A page ends through its frame, which forgets its handle first.
void EndPage(HWND page);
// On WM_INITDIALOG: without its record a page tells so and ends itself.
BOOL CheckRecord(HWND dlg, LPARAM lp);

INT_PTR CALLBACK GeneralPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK StartPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

const PROPERTIES_SEAMS& PropertiesSeams();

}  // namespace larkon
