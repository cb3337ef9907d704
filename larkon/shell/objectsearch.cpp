#include "larkon/shell/objectsearch.h"

#include <tlhelp32.h>

#include <memory>

#include "kinetra/handlelist.h"
#include "kinetra/processlist.h"
#include "larkon/inspect/modulespage.h"
#include "larkon/shell/processlistview.h"
#include "larkon/shell/rowmarkrules.h"

namespace larkon {
namespace {

// As many modules as the Modules page lists.
constexpr DWORD kMostModules = 256;

const OBJECTSEARCH_SEAMS kNoSeams = {};
const OBJECTSEARCH_SEAMS* g_seams = &kNoSeams;

bool Cancelled(const volatile LONG* cancel) { return cancel && *cancel; }

ULONGLONG CreationOf(HANDLE process) {
  FILETIME c, e, k, u;
  if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  return (ULONGLONG(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

bool SameCreation(ULONGLONG a, ULONGLONG b) { return !a || !b || a == b; }

void Report(const OBJECTSEARCH_SINK& sink, const SEARCHPROCESS& p, const wchar_t* type, const wchar_t* name,
            BOOL module) {
  if (!sink.found) return;
  FOUNDOBJECT o;
  o.pid = p.pid;
  o.created = p.created;
  o.process = p.name;
  o.type = type ? type : L"";
  o.name = name ? name : L"";
  o.module = module;
  sink.found(sink.context, o);
}

// The handles of the process whose names hold the text. The list reads the
// system's table and names each handle of the process; a list that found the
// process gone, or another one under its ID, says nothing of it.
void SearchHandles(const SEARCHPROCESS& p, const wchar_t* folded, const OBJECTSEARCH_SINK& sink) {
  auto list = std::make_unique<kinetra::_HANDLELIST>();
  if (!list->QueryHandlesProcess(p.pid) || list->IsProcessGone()) return;
  const DWORD count = list->GetHandleCount();
  for (DWORD i = 0; i < count; ++i) {
    const kinetra::_HANDLEOBJECT* h = list->GetHandlePtr(i);
    if (!h) continue;
    if (!SameCreation(h->GetOwnerCreationTime(), p.created)) return;
    const wchar_t* shown = h->GetObjectPrintStr();
    const wchar_t* raw = h->GetObjectName();
    const wchar_t* name = shown && shown[0] ? shown : raw;
    if (!name || !name[0]) continue;
    if (TextContainsFolded(name, folded) || (name != raw && raw && TextContainsFolded(raw, folded)))
      Report(sink, p, h->GetObjectTypeStr(), name, FALSE);
  }
}

void SearchModules(const SEARCHPROCESS& p, const wchar_t* folded, const OBJECTSEARCH_SINK& sink) {
  auto entries = std::make_unique<MODULEENTRY32W[]>(kMostModules);
  const DWORD n = ReadModuleEntries(p.pid, entries.get(), kMostModules);
  for (DWORD i = 0; i < n; ++i) {
    const MODULEENTRY32W& e = entries[i];
    if (e.th32ProcessID && e.th32ProcessID != p.pid) continue;
    if (TextContainsFolded(e.szExePath, folded)) Report(sink, p, nullptr, e.szExePath, TRUE);
  }
}

}  // namespace

std::vector<SEARCHPROCESS> SnapshotSearchProcesses(TL_PROCESSLIST* list) {
  std::vector<SEARCHPROCESS> out;
  if (!list) return out;
  list->HoldPasses();
  const int count = list->GetItemCount();
  out.reserve(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    SEARCHPROCESS p;
    p.pid = list->GetItemPID(i);
    if (!p.pid) continue;
    p.created = ProcessCreatedUtc(list, i);
    const wchar_t* name = list->GetItemImageName(i);
    p.name = name ? name : L"";
    out.push_back(std::move(p));
  }
  list->ReleasePasses();
  return out;
}

BOOL SearchObjects(const std::vector<SEARCHPROCESS>& processes, const wchar_t* text, const volatile LONG* cancel,
                   const OBJECTSEARCH_SINK& sink) {
  wchar_t folded[kFilterChars];
  FoldFilter(text, folded, kFilterChars);
  const size_t total = processes.size();
  for (size_t i = 0; i < total; ++i) {
    if (Cancelled(cancel)) return FALSE;
    const SEARCHPROCESS& p = processes[i];
    if (folded[0]) {
      // Held open for the whole look, so that its ID cannot pass to another
      // process meanwhile; one that is not the listed process any more is left.
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, p.pid);
      if (!process) process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, p.pid);
      const bool same = !process || (WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                                     SameCreation(CreationOf(process), p.created));
      if (same) {
        SearchHandles(p, folded, sink);
        if (!Cancelled(cancel)) SearchModules(p, folded, sink);
      }
      if (process) CloseHandle(process);
    }
    if (sink.progress) sink.progress(sink.context, i + 1, total);
    if (g_seams->processDone) g_seams->processDone(i);
  }
  return !Cancelled(cancel);
}

void SetObjectSearchSeams(const OBJECTSEARCH_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

}  // namespace larkon
