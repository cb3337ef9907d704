// The open handles of a process (or of the whole system): each handle's type,
// access, counters, the object's native name and a friendlier display name.
//
// A handle value alone names nothing for long: the system gives a closed value
// to the next object at once. So a listed handle is the value together with
// the object's type index, the granted access, the object address (where the
// system gives one) and its owner's PID and creation time; a listing that finds
// any of these changed holds a new object, and closing checks them all again
// right before it acts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "kinetra/kinetraapi.h"
#include "kinetra/ntapi.h"
#include "quarl/base/objhdr.h"

namespace kinetra {

constexpr uint32_t kHandleSig1 = quarl::Sig('K', 'N', 'H', 'D');

// One entry of the system's handle table, whichever class gave it.
struct KN_HANDLE_ENTRY {
  ULONG_PTR object;  // 0 where the system gives no address
  ULONG_PTR pid;
  ULONG_PTR value;
  ULONG access;
  ULONG attributes;
  USHORT typeIndex;
};

// Reads the entries of a table of `bytes` bytes as the given class lays them
// out (16 or 64), never past those bytes: the count is cut to what they hold.
// Calls `fn(const KN_HANDLE_ENTRY&)` for each; returns the number visited.
template <typename Fn>
size_t WalkHandleTable(ULONG infoClass, const BYTE* data, size_t bytes, Fn fn);

// What the display name is made of besides the type and the native name: the
// owner's and the object's facts, read by the caller from the handle.
struct KN_HANDLE_FACTS {
  // "Process": the basic record could be read; the process's ID and whether it
  // still runs; its image name ("" when no process snapshot lists it).
  BOOL processOK;
  DWORD processId;
  BOOL processRunning;
  // "Thread": the basic record could be read; its owner and ID, whether it still
  // runs, and the owner's image name ("" when not listed).
  BOOL threadOK;
  DWORD threadOwner;
  DWORD threadId;
  BOOL threadRunning;
  wchar_t imageName[MAX_PATH];
  // "Token": 0 the token could not be read, 1 its account, 2 the lookup of its
  // account failed with `tokenError`.
  int tokenState;
  DWORD tokenError;
  wchar_t tokenDomain[256];
  wchar_t tokenAccount[256];
};

// The machine's facts the display names need, gathered once per listing.
struct KN_NAMING_CONTEXT {
  // The device behind each drive letter A to Z ("" when none).
  wchar_t drives[26][MAX_PATH];
  // The current user's SID (empty when unknown) for the own registry hive.
  BYTE userSid[SECURITY_MAX_SID_SIZE];
  BOOL haveUser;
  // The account of a SID; false when there is none. Null: none is known.
  BOOL (*lookupAccount)(PSID sid, wchar_t* domain, DWORD cchDomain, wchar_t* name, DWORD cchName);
};

// Fills the context from the system (or the test seams).
KINETRA_API void LoadNamingContext(KN_NAMING_CONTEXT* ctx);

// The display name of an object of that type and native name (at most
// nameChars characters, not necessarily terminated). `dosFile` is set when the
// name was mapped to a drive letter. `out` holds cch characters.
KINETRA_API void BuildHandleDisplayName(const wchar_t* type, const wchar_t* name, size_t nameChars,
                                        const KN_NAMING_CONTEXT& ctx, const KN_HANDLE_FACTS& facts, wchar_t* out,
                                        size_t cch, BOOL* dosFile);

// Reads the text of an object name or type record of `bytes` bytes at `record`
// (as NtQueryObject filled it at that address) into out (cch characters). False
// when the record holds no valid text (out empty); *cut set when it was longer.
KINETRA_API BOOL ReadObjectText(const BYTE* record, size_t bytes, wchar_t* out, size_t cch, BOOL* cut);

// The name probe: asks for the object name of `handle` on a thread of its own
// and gives up `timeoutMs` after that thread has signalled that it runs. A
// thread given up on is never ended from outside: it ends by itself when the
// system answers (and frees what it holds); while many such wait, no probe is
// started. True with the name when the query answered in time.
KINETRA_API BOOL ProbeObjectName(HANDLE handle, DWORD timeoutMs, wchar_t* out, size_t cch, BOOL* cut);
// Probes given up on whose threads still wait; waiting until there are none.
KINETRA_API LONG AbandonedProbes();
KINETRA_API BOOL WaitForAbandonedProbes(DWORD timeoutMs);

class _HANDLELIST;
struct KN_HANDLE_PASS;

class KINETRA_API _HANDLEOBJECT {
 public:
  static constexpr DWORD kNameChars = 512;
  static constexpr DWORD kTypeChars = 128;
  static constexpr DWORD kProbeMs = 25;

  _HANDLEOBJECT();
  ~_HANDLEOBJECT();
  // A copy has a lock of its own; the fields are copied under the source's.
  _HANDLEOBJECT(const _HANDLEOBJECT& other);
  _HANDLEOBJECT& operator=(const _HANDLEOBJECT& other);

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  // Opens the owner with duplicate-handle rights and runs QueryInfoProcess.
  BOOL QueryInfo(HANDLE remote, DWORD pid);
  // Fills the object from the handle `remote` of the owner (opened with at
  // least duplicate-handle rights). The table entry, when given, supplies the
  // identity; otherwise the table is read for it.
  BOOL QueryInfoProcess(HANDLE remote, HANDLE owner, DWORD pid);

  struct NTQUERYOBJECTPARAM {
    HANDLE handle;
    ULONG infoClass;
    PVOID buffer;
    ULONG size;
  };
  // The probe's thread body over a record of ProbeObjectName's; returns 1.
  static DWORD WINAPI NtQueryObjectThread(LPVOID param);

  // Closes the handle in its owner, after checking that the owner is the same
  // process and the value still holds the same object. False (with the error)
  // when any of that fails, the handle is protected or the system refuses.
  BOOL CloseRemoteHandle();

  HANDLE GetRemoteHandle() const;
  DWORD GetOwnerProcessID() const;
  DWORD GetReferenceCount() const;
  DWORD GetPagedPoolQuota() const;
  DWORD GetNonPagedPoolQuota() const;
  DWORD GetDesiredAccess() const;
  BOOL IsDosFile() const;
  // Beyond the listing's fields: the identity and whether a name was cut.
  ULONG_PTR GetObjectAddress() const;
  USHORT GetTypeIndex() const;
  ULONG GetAttributes() const;
  BOOL IsNameCut() const;
  ULONGLONG GetOwnerCreationTime() const;

  const wchar_t* GetObjectName() const;
  const wchar_t* GetObjectPrintStr() const;
  const wchar_t* GetObjectTypeStr() const;
  // Copies under the lock (size in bytes, cut to fit); the buffer, or empty text
  // when not ready.
  const wchar_t* GetObjectNameStr(wchar_t* buf, DWORD bytes);
  const wchar_t* GetObjectDisplayStr(wchar_t* buf, DWORD bytes);
  const wchar_t* GetObjectTypeStr(wchar_t* buf, DWORD bytes);

  // Whether a table entry holds the object this one was read from.
  BOOL SameIdentity(const KN_HANDLE_ENTRY& entry) const;

 private:
  friend class _HANDLELIST;
  void CopyFrom(const _HANDLEOBJECT& other);
  // Reads the object behind a table entry; the pass holds what all objects of
  // one listing share (null: gathered for this one).
  BOOL QueryInfoEntry(const KN_HANDLE_ENTRY& entry, HANDLE owner, ULONGLONG ownerCreated, struct KN_HANDLE_PASS* pass);
  void SetIdentity(const KN_HANDLE_ENTRY& entry, ULONGLONG ownerCreated);

  quarl::OBJHEADER hdr_;
  CRITICAL_SECTION lock_;  // from construction to destruction
  HANDLE remote_;
  DWORD pid_;
  DWORD references_;
  DWORD pagedQuota_, nonPagedQuota_;
  BOOL dosFile_;
  DWORD access_;
  wchar_t objectName_[kNameChars];
  wchar_t display_[kNameChars];
  wchar_t type_[kTypeChars];
  DWORD seen_;
  // Appended: the identity beyond the value.
  ULONG_PTR object_;
  USHORT typeIndex_;
  ULONG attributes_;
  BOOL nameCut_;
  ULONGLONG ownerCreated_;
};

// Heap only: the array of objects grows with the table.
class KINETRA_API _HANDLELIST {
 public:
  _HANDLELIST();
  ~_HANDLELIST();
  _HANDLELIST(const _HANDLELIST&) = delete;
  _HANDLELIST& operator=(const _HANDLELIST&) = delete;

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  // Refreshes the list with the handles of one process: objects whose identity
  // is still in the table stay as they are (not read again), the others are
  // read, the vanished removed. Another process under the same PID (another
  // creation time than the first query found) leaves the list empty: the one
  // listed has ended. False with error 13 (list unchanged) when the table
  // cannot be read.
  BOOL QueryHandlesProcess(DWORD pid);
  // Appends the handles of every process. False when the table cannot be read.
  BOOL QuerySystemHandles();

  DWORD GetHandleCount() const;
  _HANDLEOBJECT* GetHandlePtr(DWORD index) const;
  _HANDLEOBJECT GetHandle(DWORD index) const;
  // The object listed under that value, or null.
  _HANDLEOBJECT* FindHandle(HANDLE remote) const;
  // Drops the object listed under that value, so that the next query reads
  // whatever the value holds then. Where the system gives no object addresses
  // a value that went to another object of the same type and access keeps its
  // old texts otherwise; a view calls this once a close through it failed (or
  // succeeded). False when no object has that value.
  BOOL ForgetHandle(HANDLE remote);
  // The listed process has ended (or its PID went to another process).
  BOOL IsProcessGone() const;
  // Objects could not be added for want of memory.
  BOOL IsCut() const;

 private:
  BOOL Reserve(DWORD count);
  void RemoveAt(DWORD index);

  quarl::OBJHEADER hdr_;
  CRITICAL_SECTION lock_;
  DWORD count_;
  _HANDLEOBJECT** items_;
  DWORD capacity_;
  DWORD pid_;
  ULONGLONG created_;
  BOOL gone_;
  BOOL cut_;
};

// ---- the table walk ------------------------------------------------------------

template <typename Fn>
size_t WalkHandleTable(ULONG infoClass, const BYTE* data, size_t bytes, Fn fn) {
  if (!data) return 0;
  size_t visited = 0;
  if (infoClass == kSystemExtendedHandleInformation) {
    if (bytes < kHandleEntriesOffsetEx) return 0;
    ULONG_PTR count;
    memcpy(&count, data, sizeof count);
    const size_t room = (bytes - kHandleEntriesOffsetEx) / sizeof(KN_SYSTEM_HANDLE_ENTRY_EX);
    if (count > room) count = room;
    for (ULONG_PTR i = 0; i < count; ++i) {
      KN_SYSTEM_HANDLE_ENTRY_EX e;
      memcpy(&e, data + kHandleEntriesOffsetEx + i * sizeof e, sizeof e);
      KN_HANDLE_ENTRY out = {ULONG_PTR(e.Object), e.UniqueProcessId, e.HandleValue, e.GrantedAccess,
                             e.HandleAttributes, e.ObjectTypeIndex};
      fn(out);
      ++visited;
    }
  } else if (infoClass == kSystemHandleInformation) {
    if (bytes < kHandleEntriesOffset) return 0;
    ULONG count;
    memcpy(&count, data, sizeof count);
    const size_t room = (bytes - kHandleEntriesOffset) / sizeof(KN_SYSTEM_HANDLE_ENTRY);
    if (count > room) count = ULONG(room);
    for (ULONG i = 0; i < count; ++i) {
      KN_SYSTEM_HANDLE_ENTRY e;
      memcpy(&e, data + kHandleEntriesOffset + i * sizeof e, sizeof e);
      KN_HANDLE_ENTRY out = {ULONG_PTR(e.Object), e.UniqueProcessId, e.HandleValue, e.GrantedAccess,
                             e.HandleAttributes, e.ObjectTypeIndex};
      fn(out);
      ++visited;
    }
  }
  return visited;
}

// The handle table as the system gives it now: the extended class, or the
// short one where the extended is refused. Bytes from the foreign allocator;
// FreeHandleTable releases them.
struct KN_HANDLE_TABLE {
  BYTE* data;
  size_t size;
  ULONG infoClass;
};
KINETRA_API BOOL ReadHandleTable(KN_HANDLE_TABLE* table);
KINETRA_API void FreeHandleTable(KN_HANDLE_TABLE* table);

}  // namespace kinetra
