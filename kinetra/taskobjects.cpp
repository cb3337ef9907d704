#include "kinetra/taskobjects.h"

#include <tlhelp32.h>

namespace kinetra {
namespace {
constexpr uint32_t kListSig1 = quarl::Sig('K', 'N', 'T', 'L');
constexpr uint32_t kListSig2 = quarl::Sig('I', 'S', 'T', ' ');
constexpr uint32_t kTaskSig1 = quarl::Sig('K', 'N', 'T', 'O');
constexpr uint32_t kTaskSig2 = quarl::Sig('B', 'J', 'C', 'T');
constexpr uint32_t kProcSig1 = quarl::Sig('K', 'N', 'P', 'O');
constexpr uint32_t kProcSig2 = quarl::Sig('B', 'J', 'C', 'T');

bool SnapshotLists(DWORD pid) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
    found = e.th32ProcessID == pid;
  CloseHandle(snap);
  return found;
}
}  // namespace

// ---- _TASKLIST -----------------------------------------------------------------

_TASKLIST::_TASKLIST() : hdr_{} { InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _TASKLIST::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _TASKLIST::ReInit() {
  Delete();
  return InitAt(QUARL_CALLER_ADDRESS());
}
BOOL _TASKLIST::InitAt(void* creator) {
  if (!IsClassReady()) quarl::HeaderSet(hdr_, kListSig1, kListSig2, creator, sizeof *this);
  return TRUE;
}
BOOL _TASKLIST::Delete() {
  quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}
BOOL _TASKLIST::IsClassReady() const { return quarl::HeaderIs(hdr_, kListSig1, kListSig2); }

// ---- _TASKOBJECT ---------------------------------------------------------------

_TASKOBJECT::_TASKOBJECT() : pid(0), parentPid(0), imageName{}, hdr_{} { InitAt(QUARL_CALLER_ADDRESS()); }
_TASKOBJECT::~_TASKOBJECT() { Delete(); }
__attribute__((noinline)) BOOL _TASKOBJECT::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _TASKOBJECT::ReInit() {
  Delete();
  return InitAt(QUARL_CALLER_ADDRESS());
}
BOOL _TASKOBJECT::InitAt(void* creator) {
  if (IsClassReady()) return TRUE;
  pid = parentPid = 0;
  imageName[0] = L'\0';
  if (!staticData.Init() || !dynamicData.Init()) return FALSE;
  quarl::HeaderSet(hdr_, kTaskSig1, kTaskSig2, creator, sizeof *this);
  return TRUE;
}
BOOL _TASKOBJECT::Delete() {
  if (!IsClassReady()) return TRUE;
  dynamicData.Delete();
  staticData.Delete();
  quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}
BOOL _TASKOBJECT::IsClassReady() const { return quarl::HeaderIs(hdr_, kTaskSig1, kTaskSig2); }

// ---- _PROCESSOBJECT ------------------------------------------------------------

_PROCESSOBJECT::_PROCESSOBJECT() : hdr_{}, pid_(0), value_(0) { InitAt(QUARL_CALLER_ADDRESS()); }
_PROCESSOBJECT::~_PROCESSOBJECT() { Delete(); }
__attribute__((noinline)) BOOL _PROCESSOBJECT::Init() { return InitAt(QUARL_CALLER_ADDRESS()); }
__attribute__((noinline)) BOOL _PROCESSOBJECT::ReInit() {
  Delete();
  return InitAt(QUARL_CALLER_ADDRESS());
}
BOOL _PROCESSOBJECT::InitAt(void* creator) {
  if (IsClassReady()) return TRUE;
  pid_ = value_ = 0;
  if (!graph_.Init(180000, 500, 2)) return FALSE;
  quarl::HeaderSet(hdr_, kProcSig1, kProcSig2, creator, sizeof *this);
  return TRUE;
}
BOOL _PROCESSOBJECT::Delete() {
  if (!IsClassReady()) return TRUE;
  graph_.Delete();
  quarl::HeaderMarkDeleted(hdr_);
  return TRUE;
}
BOOL _PROCESSOBJECT::IsClassReady() const { return quarl::HeaderIs(hdr_, kProcSig1, kProcSig2); }

BOOL _PROCESSOBJECT::QueryBasicData(DWORD pid, DWORD value) {
  if (!IsClassReady()) return FALSE;
  pid_ = pid;
  if (value_ != 0)
    value_ = value;
  else if (SnapshotLists(pid))
    value_ = pid;
  return TRUE;
}

}  // namespace kinetra
