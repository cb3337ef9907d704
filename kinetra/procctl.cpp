#include "kinetra/procctl.h"

#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/base/strfmt.h"

using kinetra::CloseKeepingError;

namespace {

enum class Kind { Process, Thread };

// Enumeration bounds of the record keys.
constexpr DWORD kMaxValues = 1024;
constexpr DWORD kMaxNameChars = 256;
constexpr DWORD kResumeWaitMs = 1000;
// Threads a process starts while it is being paused are caught by looking
// again; a process that keeps ahead of this many looks is not paused.
constexpr int kSuspendRounds = 16;

DWORD SuspendProcessThread(HANDLE h) {
  auto seam = kinetra::GetTestSeams()->suspendThread;
  return seam ? seam(h) : SuspendThread(h);
}

DWORD ResumeProcessThread(HANDLE h) {
  auto seam = kinetra::GetTestSeams()->resumeThread;
  return seam ? seam(h) : ResumeThread(h);
}

// A thread that has ended (or whose ID no longer names a thread) is no thread
// of the process any more: pausing or resuming the process passes it by.
bool ThreadGone(HANDLE h) {
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return GetExitCodeThread(h, &code) && code != STILL_ACTIVE;
}

// Closing must not overwrite the error of the call that failed before it.
HKEY OpenRecordKey(Kind kind) {
  HKEY key = nullptr;
  DWORD err = GetLastError();
  LONG r = RegCreateKeyExW(HKEY_CURRENT_USER,
                           kind == Kind::Process ? PRM_SUSPENDED_PROCESSES_KEY : PRM_SUSPENDED_THREADS_KEY, 0,
                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  SetLastError(err);
  return r == ERROR_SUCCESS ? key : nullptr;
}

struct ValueName {
  wchar_t text[16];
  explicit ValueName(DWORD id) { quarl::FormatW(text, 16, L"%d", static_cast<int>(id)); }
};

// The ID a value name stands for: "%d" of the ID, nothing else.
bool ParseId(const wchar_t* name, DWORD* id) {
  const wchar_t* p = name;
  bool negative = *p == L'-';
  if (negative) ++p;
  if (!*p) return false;
  long long v = 0;
  for (int digits = 0; *p; ++p, ++digits) {
    if (*p < L'0' || *p > L'9' || digits >= 10) return false;
    v = v * 10 + (*p - L'0');
  }
  if (negative) v = -v;
  if (v < -2147483648LL || v > 2147483647LL) return false;
  *id = static_cast<DWORD>(static_cast<int>(v));
  return true;
}

// The creation time of the live object with that ID; false (with the system's
// error) when it cannot be opened, its times cannot be read or it has ended (an
// ended object lingers while someone holds a handle to it). Such an object never
// matches a record.
bool ReadCreationTime(Kind kind, DWORD id, FILETIME* created) {
  FILETIME exited, kernel, user;
  DWORD code = 0;
  HANDLE h;
  BOOL ok;
  if (kind == Kind::Process) {
    h = kinetra::OpenProcessForQuery(id);
    if (!h) return false;
    ok = GetProcessTimes(h, created, &exited, &kernel, &user) && GetExitCodeProcess(h, &code);
  } else {
    h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (!h) h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!h) return false;
    ok = GetThreadTimes(h, created, &exited, &kernel, &user) && GetExitCodeThread(h, &code);
  }
  if (ok && code != STILL_ACTIVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    ok = FALSE;
  }
  CloseKeepingError(h);
  return ok != 0;
}

bool SameTime(const BYTE* data, const FILETIME& t) {
  DWORD low, high;
  memcpy(&low, data, 4);
  memcpy(&high, data + 4, 4);
  return low == t.dwLowDateTime && high == t.dwHighDateTime;
}

bool HasRecordOf(Kind kind, DWORD id, const FILETIME* known) {
  HKEY key = OpenRecordKey(kind);
  if (!key) return false;
  bool valid = false;
  FILETIME created = known ? *known : FILETIME{};
  if (known || ReadCreationTime(kind, id, &created)) {
    BYTE data[8];
    DWORD type = 0, size = sizeof data;
    valid = RegQueryValueExW(key, ValueName(id).text, nullptr, &type, data, &size) == ERROR_SUCCESS &&
            type == REG_BINARY && size == sizeof data && SameTime(data, created);
  }
  RegCloseKey(key);
  return valid;
}

bool HasValidRecord(Kind kind, DWORD id) { return HasRecordOf(kind, id, nullptr); }

bool WriteRecord(Kind kind, DWORD id, const FILETIME& created) {
  HKEY key = OpenRecordKey(kind);
  if (!key) return false;
  BYTE data[8];
  memcpy(data, &created.dwLowDateTime, 4);
  memcpy(data + 4, &created.dwHighDateTime, 4);
  LONG r = RegSetValueExW(key, ValueName(id).text, 0, REG_BINARY, data, sizeof data);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) SetLastError(DWORD(r));
  return r == ERROR_SUCCESS;
}

void RemoveRecord(Kind kind, DWORD id) {
  HKEY key = OpenRecordKey(kind);
  if (!key) return;
  RegDeleteValueW(key, ValueName(id).text);
  RegCloseKey(key);
}

// The names of the record-shaped values (REG_BINARY, 8 bytes) of the key, read
// in full before anything is deleted, so that deleting does not shift values
// past the walk.
std::vector<std::wstring> RecordNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD index = 0; index < kMaxValues; ++index) {
    wchar_t name[kMaxNameChars + 1];
    DWORD chars = kMaxNameChars + 1, type = 0, size = 0;
    LONG r = RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;  // a name too long for us is not one of ours
    if (type == REG_BINARY && size == 8) names.emplace_back(name, chars);
  }
  return names;
}

// Deletes the records that no longer name a live object of the same creation
// time. Values of another type or size are not records and are left alone.
void RemoveStaleRecords(Kind kind) {
  HKEY key = OpenRecordKey(kind);
  if (!key) return;
  std::vector<std::wstring> stale;
  for (const std::wstring& name : RecordNames(key)) {
    DWORD id = 0;
    FILETIME created;
    BYTE data[8];
    DWORD type = 0, size = sizeof data;
    bool valid = ParseId(name.c_str(), &id) && ReadCreationTime(kind, id, &created) &&
                 RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS &&
                 type == REG_BINARY && size == sizeof data && SameTime(data, created);
    if (!valid) stale.push_back(name);
  }
  for (const std::wstring& name : stale) RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

void ResumeAndClose(std::vector<HANDLE>& threads) {
  DWORD err = GetLastError();
  for (HANDLE h : threads) {
    ResumeThread(h);
    CloseHandle(h);
  }
  threads.clear();
  SetLastError(err);
}

// The IDs of the threads that a toolhelp snapshot lists for the process.
bool ThreadsOf(DWORD pid, std::vector<DWORD>* tids) {
  tids->clear();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid) tids->push_back(te.th32ThreadID);
  CloseHandle(snap);
  return true;
}

// The resume of one thread, done on a worker so that a caller is never held
// longer than the wait allows. The caller and the worker each hold a reference;
// whichever lets go last frees the job, so a caller that stops waiting never
// has to end a worker that may be inside the registry or the heap.
struct ResumeJob {
  volatile LONG refs;
  DWORD tid;
  BOOL result;
  DWORD error;
};

void ReleaseJob(ResumeJob* job) {
  if (InterlockedDecrement(&job->refs) == 0) HeapFree(GetProcessHeap(), 0, job);
}

DWORD WINAPI ResumeWorker(LPVOID param) {
  ResumeJob* job = static_cast<ResumeJob*>(param);
  auto hook = kinetra::GetTestSeams()->resumeWorker;
  if (hook) hook(job->tid, 0);
  if (job->tid != GetCurrentThreadId() && HasValidRecord(Kind::Thread, job->tid)) {
    HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, job->tid);
    if (!h) {
      job->error = GetLastError();
    } else if (ResumeThread(h) == DWORD(-1)) {
      job->error = GetLastError();
      CloseHandle(h);
    } else {
      CloseHandle(h);
      RemoveRecord(Kind::Thread, job->tid);
      job->result = TRUE;
    }
  }
  if (hook) hook(job->tid, 1);
  ReleaseJob(job);
  return 0;
}

}  // namespace

BOOL PRM_TerminateProcess(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) return FALSE;
  BOOL ok = TerminateProcess(h, PRM_TERMINATE_EXIT_CODE);
  CloseKeepingError(h);
  return ok;
}

BOOL PRM_SuspendProcess(DWORD pid) {
  if (pid == GetCurrentProcessId() || HasValidRecord(Kind::Process, pid)) return FALSE;
  // Read before anything is suspended: a process whose record could not be
  // told apart from a later one with the same ID is not suspended at all.
  FILETIME created;
  if (!ReadCreationTime(Kind::Process, pid, &created)) return FALSE;
  // Kept open until the process is recorded, so that a failure can undo every
  // suspend done so far: no process stays half paused, or paused unrecorded.
  std::vector<HANDLE> suspended;
  std::vector<DWORD> done, tids;
  bool ok = true, settled = false;
  DWORD err = 0;
  // A thread that is still running may start another one after the snapshot:
  // the threads are listed again until a look finds none that is not paused.
  for (int round = 0; ok && !settled && round < kSuspendRounds; ++round) {
    if (!ThreadsOf(pid, &tids)) {
      err = GetLastError();
      ok = false;
      break;
    }
    settled = true;
    for (DWORD tid : tids) {
      bool seen = false;
      for (DWORD d : done) seen = seen || d == tid;
      if (seen) continue;
      settled = false;
      done.push_back(tid);
      HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, tid);
      if (h && SuspendProcessThread(h) != DWORD(-1)) {
        suspended.push_back(h);
        continue;
      }
      DWORD why = GetLastError();
      // A thread that ended since the snapshot is simply not there to pause.
      bool gone = ThreadGone(h);
      if (h) CloseHandle(h);
      if (gone) continue;
      err = why;
      ok = false;
      break;
    }
  }
  if (ok && !settled) {
    err = ERROR_TIMEOUT;  // it starts threads faster than they can be paused
    ok = false;
  }
  if (ok && !WriteRecord(Kind::Process, pid, created)) {
    err = GetLastError();
    ok = false;
  }
  if (!ok) {
    ResumeAndClose(suspended);
  } else {
    for (HANDLE h : suspended) CloseHandle(h);
  }
  if (!ok) SetLastError(err);
  return ok ? TRUE : FALSE;
}

BOOL PRM_ResumeProcess(DWORD pid) {
  if (pid == GetCurrentProcessId() || !HasValidRecord(Kind::Process, pid)) return FALSE;
  std::vector<DWORD> tids;
  if (!ThreadsOf(pid, &tids)) return FALSE;
  // Every thread that can be resumed is, even after one that cannot: stopping
  // at the first would leave the rest frozen, and every retry stop there too.
  DWORD err = 0;
  for (DWORD tid : tids) {
    HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, tid);
    if (h && ResumeProcessThread(h) != DWORD(-1)) {
      CloseHandle(h);
      continue;
    }
    DWORD why = GetLastError();
    bool gone = ThreadGone(h);
    if (h) CloseHandle(h);
    if (!gone && !err) err = why ? why : ERROR_GEN_FAILURE;
  }
  if (err) {
    SetLastError(err);
    return FALSE;  // the record stays: the process still counts as paused
  }
  RemoveRecord(Kind::Process, pid);
  return TRUE;
}

BOOL PRM_IsProcessSuspended(DWORD pid) { return HasValidRecord(Kind::Process, pid) ? TRUE : FALSE; }

BOOL PRM_IsProcessSuspendedSince(DWORD pid, const FILETIME& created) {
  const bool known = created.dwLowDateTime || created.dwHighDateTime;
  return HasRecordOf(Kind::Process, pid, known ? &created : nullptr) ? TRUE : FALSE;
}

BOOL PRM_ResumeAll() {
  RemoveStaleRecords(Kind::Process);
  RemoveStaleRecords(Kind::Thread);
  HKEY key = OpenRecordKey(Kind::Process);
  if (!key) return TRUE;  // nothing recorded
  std::vector<std::wstring> names = RecordNames(key);
  RegCloseKey(key);
  BOOL all = TRUE;
  for (const std::wstring& name : names) {
    DWORD pid = 0;
    if (ParseId(name.c_str(), &pid) && !PRM_ResumeProcess(pid)) all = FALSE;
  }
  return all;
}

BOOL PRM_SetProcessPriority(DWORD pid, DWORD priorityClass) {
  HANDLE h = OpenProcess(PROCESS_SET_INFORMATION, FALSE, pid);
  if (!h) return FALSE;
  BOOL ok = SetPriorityClass(h, priorityClass);
  CloseKeepingError(h);
  return ok;
}

BOOL PRM_SetProcessWorkingSetSize(DWORD pid, SIZE_T minimum, SIZE_T maximum) {
  HANDLE h = OpenProcess(PROCESS_SET_QUOTA, FALSE, pid);
  if (!h) return FALSE;
  BOOL ok = SetProcessWorkingSetSize(h, minimum, maximum);
  CloseKeepingError(h);
  return ok;
}

BOOL PRM_GetProcessWorkingSetSize(DWORD pid, SIZE_T* minimum, SIZE_T* maximum) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!h) return FALSE;
  SIZE_T mn = 0, mx = 0;
  BOOL ok = GetProcessWorkingSetSize(h, &mn, &mx);
  CloseKeepingError(h);
  if (ok) {
    if (minimum) *minimum = mn;
    if (maximum) *maximum = mx;
  }
  return ok;
}

BOOL PRM_TerminateThread(DWORD tid) {
  HANDLE h = OpenThread(THREAD_TERMINATE, FALSE, tid);
  if (!h) return FALSE;
  BOOL ok = TerminateThread(h, PRM_TERMINATE_EXIT_CODE);
  CloseKeepingError(h);
  return ok;
}

namespace {

// Whether the open thread is the live one of that process created then.
bool HandleIsThreadOf(HANDLE h, DWORD pid, const FILETIME& created) {
  FILETIME c, e, k, u;
  DWORD code = 0;
  if (!GetThreadTimes(h, &c, &e, &k, &u) || !GetExitCodeThread(h, &code) || code != STILL_ACTIVE) return false;
  if ((created.dwLowDateTime || created.dwHighDateTime) &&
      (c.dwLowDateTime != created.dwLowDateTime || c.dwHighDateTime != created.dwHighDateTime))
    return false;
  auto query = kinetra::GetNtApi().NtQueryInformationThread;
  kinetra::KN_THREAD_BASIC_INFORMATION basic = {};
  if (!query || query(h, kinetra::kThreadBasicInformation, &basic, sizeof basic, nullptr) != 0) return false;
  return reinterpret_cast<ULONG_PTR>(basic.ClientId.UniqueProcess) == pid;
}

}  // namespace

BOOL PRM_IsThreadOf(DWORD tid, DWORD pid, const FILETIME& created) {
  HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, tid);
  if (!h) return FALSE;
  const bool same = HandleIsThreadOf(h, pid, created);
  CloseHandle(h);
  return same ? TRUE : FALSE;
}

BOOL PRM_TerminateThreadOf(DWORD tid, DWORD pid, const FILETIME& created) {
  if (tid == GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE h = OpenThread(THREAD_TERMINATE | THREAD_QUERY_INFORMATION, FALSE, tid);
  if (!h) return FALSE;
  BOOL ok = FALSE;
  if (HandleIsThreadOf(h, pid, created))
    ok = TerminateThread(h, PRM_TERMINATE_EXIT_CODE);
  else
    SetLastError(ERROR_INVALID_PARAMETER);
  CloseKeepingError(h);
  return ok;
}

BOOL PRM_SuspendThread(DWORD tid) {
  if (tid == GetCurrentThreadId() || HasValidRecord(Kind::Thread, tid)) return FALSE;
  FILETIME created;
  if (!ReadCreationTime(Kind::Thread, tid, &created)) return FALSE;
  HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
  if (!h) return FALSE;
  BOOL ok = SuspendThread(h) != DWORD(-1);
  if (ok && !WriteRecord(Kind::Thread, tid, created)) {
    DWORD err = GetLastError();
    ResumeThread(h);
    SetLastError(err);
    ok = FALSE;
  }
  CloseKeepingError(h);
  return ok;
}

BOOL PRM_ResumeThread(DWORD tid) {
  auto* job = static_cast<ResumeJob*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ResumeJob)));
  if (!job) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  job->tid = tid;
  job->refs = 2;
  HANDLE worker = CreateThread(nullptr, 0, ResumeWorker, job, 0, nullptr);
  if (!worker) {
    DWORD err = GetLastError();
    HeapFree(GetProcessHeap(), 0, job);
    SetLastError(err);
    return FALSE;
  }
  BOOL finished = WaitForSingleObject(worker, kResumeWaitMs) == WAIT_OBJECT_0;
  CloseHandle(worker);
  if (!finished) {
    // The worker is left to finish on its own (it may hold the registry's or the
    // heap's lock, so it is never ended from outside) and frees the job.
    ReleaseJob(job);
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  BOOL result = job->result;
  DWORD err = job->error;
  ReleaseJob(job);
  if (err) SetLastError(err);
  return result;
}

BOOL PRM_IsThreadSuspended(DWORD tid) { return HasValidRecord(Kind::Thread, tid) ? TRUE : FALSE; }
