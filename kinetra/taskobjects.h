// Wrappers of a process's records for callers outside the live list. The suite's
// own programs use the list; these are kept for callers of the older interface.
#pragma once

#include <windows.h>

#include "kinetra/kinetraapi.h"
#include "kinetra/taskdata.h"
#include "quarl/base/objhdr.h"
#include "quarl/perfgraph.h"

namespace kinetra {

// A header only; copies copy it.
class KINETRA_API _TASKLIST {
 public:
  _TASKLIST();
  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

 private:
  BOOL InitAt(void* creator);
  quarl::OBJHEADER hdr_;
};

// One process's item outside the list: PID, parent PID, image name and its two
// records. The records own a lock, icons and a graph, so it is never copied.
class KINETRA_API _TASKOBJECT {
 public:
  _TASKOBJECT();
  ~_TASKOBJECT();
  _TASKOBJECT(const _TASKOBJECT&) = delete;
  _TASKOBJECT& operator=(const _TASKOBJECT&) = delete;

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  DWORD pid;
  DWORD parentPid;
  wchar_t imageName[256];
  _TASKDATASTATIC staticData;
  _TASKDATADYNAMIC dynamicData;

 private:
  BOOL InitAt(void* creator);
  quarl::OBJHEADER hdr_;
};

// A history graph with a PID and a second word that says whether the process
// was found (see QueryBasicData). It owns its graph, so it is never copied.
class KINETRA_API _PROCESSOBJECT {
 public:
  _PROCESSOBJECT();
  ~_PROCESSOBJECT();
  _PROCESSOBJECT(const _PROCESSOBJECT&) = delete;
  _PROCESSOBJECT& operator=(const _PROCESSOBJECT&) = delete;

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  // Stores the PID; then the second word takes value when it already holds
  // something, else the PID once a process snapshot lists that PID. False when
  // not ready.
  BOOL QueryBasicData(DWORD pid, DWORD value);
  DWORD GetProcessID() const { return IsClassReady() ? pid_ : 0; }
  DWORD GetValue() const { return IsClassReady() ? value_ : 0; }
  quarl::PERFGRAPH* GetGraph() { return IsClassReady() ? &graph_ : nullptr; }

 private:
  BOOL InitAt(void* creator);
  quarl::PERFGRAPH graph_;
  quarl::OBJHEADER hdr_;
  DWORD pid_;
  DWORD value_;
};

}  // namespace kinetra
