// The search behind the Find Handle or Module dialog: every process's handle
// names (the handle list) and loaded module paths (the module snapshot) that
// contain a text, whatever the case. It runs on a thread of its own and asks
// no window anything; each process is checked to be the one the search was
// started for before its findings count.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class TL_PROCESSLIST;

namespace larkon {

// A process to search, as the process list named it when the search began.
struct SEARCHPROCESS {
  DWORD pid;
  ULONGLONG created;  // the list's units (UTC, 100 ns); 0 when unknown
  std::wstring name;
};

struct FOUNDOBJECT {
  DWORD pid;
  ULONGLONG created;
  std::wstring process;  // its image name
  std::wstring type;     // the handle's type, empty for a module
  std::wstring name;     // the handle's display name or the module's path
  BOOL module;
};

// The processes of the list as one copy: taken under the list's pass lock,
// which is released before anything else is asked of any process.
std::vector<SEARCHPROCESS> SnapshotSearchProcesses(TL_PROCESSLIST* list);

struct OBJECTSEARCH_SINK {
  void* context;
  // One finding (on the search's thread).
  void (*found)(void* context, const FOUNDOBJECT& object);
  // After each process: how many of how many are done.
  void (*progress)(void* context, size_t done, size_t total);
};

// Searches the processes in order for handle names (display name, or the raw
// name where there is none) and module paths that contain `text` (an empty
// text finds nothing). `cancel` is looked at before each process and each of
// its two parts; FALSE when the search stopped for it.
BOOL SearchObjects(const std::vector<SEARCHPROCESS>& processes, const wchar_t* text, const volatile LONG* cancel,
                   const OBJECTSEARCH_SINK& sink);

// What tests watch and steer, called on the search's thread.
struct OBJECTSEARCH_SEAMS {
  // After each process's two parts, before the cancel check that follows.
  void (*processDone)(size_t index);
};
// Null restores none.
void SetObjectSearchSeams(const OBJECTSEARCH_SEAMS* seams);

}  // namespace larkon
