#include "kinetra/wswatch.h"

#include <psapi.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "kinetra/internal/foreignbytes.h"
#include "kinetra/internal/winhelpers.h"
#include "kinetra/testseams.h"
#include "quarl/procadrinfo.h"

namespace kinetra {

namespace {

constexpr uint32_t kSig1 = quarl::Sig('K', 'N', 'W', 'S');
constexpr uint32_t kWatchSig2 = quarl::Sig('W', 'A', 'T', 'C');
constexpr uint32_t kInstructionSig2 = quarl::Sig('I', 'N', 'S', 'T');

constexpr DWORD kGrowth = 256;
// Records kept for a watch between two of its own calls, while another watch
// of the process reads the queue; more are dropped, as the system drops what
// no one fetches.
constexpr size_t kMaxPending = 65536;
// Addresses the resolver thread takes per session of the symbol engine.
constexpr size_t kResolveBatch = 256;

// The process rights of the watch: the query right both psapi calls document,
// the right to switch the watch on, and reading memory for the names. Not
// PROCESS_ALL_ACCESS: its value depends on the headers' target version, and
// older systems refuse the newer, wider mask outright.
constexpr DWORD kWatchRights = PROCESS_QUERY_INFORMATION | PROCESS_SET_INFORMATION | PROCESS_VM_READ;

BOOL InitializeWatch(HANDLE process) {
  auto seam = GetTestSeams()->initializeWsWatch;
  return seam ? seam(process) : ::InitializeProcessForWsWatch(process);
}

BOOL FetchChanges(HANDLE process, PSAPI_WS_WATCH_INFORMATION* records, DWORD bytes) {
  auto seam = GetTestSeams()->getWsChanges;
  return seam ? seam(process, records, bytes) : ::GetWsChanges(process, records, bytes);
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// ---- one reader of each process's queue -------------------------------------------

struct SUBSCRIBER {
  const _WSWATCH* watch;
  std::vector<ULONGLONG> pending;  // records read for it by other watches
};

struct SOURCE {
  DWORD pid;
  ULONGLONG created;
  DWORD bufferBytes;  // grows while the system finds it too small
  std::vector<SUBSCRIBER> subscribers;
};

std::mutex g_sourcesLock;
std::vector<SOURCE>* g_sources;  // never released: watches may end at process exit

std::vector<SOURCE>& Sources() {
  if (!g_sources) g_sources = new std::vector<SOURCE>;
  return *g_sources;
}

void Unsubscribe(const _WSWATCH* watch) {
  std::lock_guard<std::mutex> hold(g_sourcesLock);
  auto& sources = Sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    auto& subs = sources[i].subscribers;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [watch](const SUBSCRIBER& s) { return s.watch == watch; }),
               subs.end());
    if (subs.empty()) {
      sources.erase(sources.begin() + i);
      --i;
    }
  }
}

void Subscribe(const _WSWATCH* watch, DWORD pid, ULONGLONG created) {
  Unsubscribe(watch);
  std::lock_guard<std::mutex> hold(g_sourcesLock);
  auto& sources = Sources();
  auto it = std::find_if(sources.begin(), sources.end(),
                         [&](const SOURCE& s) { return s.pid == pid && s.created == created; });
  if (it == sources.end()) {
    sources.push_back(SOURCE{pid, created, kWsWatchBuffer, {}});
    it = sources.end() - 1;
  }
  it->subscribers.push_back(SUBSCRIBER{watch, {}});
}

// Reads the queue once into `out` (instruction addresses, sign-extended in the
// 32-bit build). The buffer is read no further than the call filled it: up to
// the terminating record or its last whole record. A buffer the system finds
// too small is doubled and the call made again (the records wait in the queue
// meanwhile).
BOOL DrainQueue(HANDLE process, DWORD* bufferBytes, std::vector<ULONGLONG>* out) {
  DWORD bytes = std::max<DWORD>(*bufferBytes, kWsWatchBuffer);
  for (;;) {
    auto records = static_cast<PSAPI_WS_WATCH_INFORMATION*>(AllocForeignBytes(bytes, true));
    if (!records) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (!FetchChanges(process, records, bytes)) {
      const DWORD err = GetLastError();
      FreeForeignBytes(records);
      if (err == ERROR_INSUFFICIENT_BUFFER && bytes < kWsWatchMaxBuffer) {
        bytes *= 2;
        *bufferBytes = bytes;
        continue;
      }
      SetLastError(err);
      return FALSE;
    }
    const size_t whole = bytes / sizeof(PSAPI_WS_WATCH_INFORMATION);
    for (size_t i = 0; i < whole && records[i].FaultingPc; ++i)
      out->push_back(ULONGLONG(LONG_PTR(records[i].FaultingPc)));
    FreeForeignBytes(records);
    return TRUE;
  }
}

}  // namespace

// ---- the resolver thread ------------------------------------------------------------

// Shared by a watch and its resolver thread; the last of the two to let go
// releases it, so a watch never waits for a session of the engine to end.
struct WSRESOLVER {
  LONG refs;
  CRITICAL_SECTION lock;
  HANDLE process;  // a duplicate of the watch's, the thread's own
  HANDLE wake;     // auto-reset: work or the end
  HANDLE idle;     // manual-reset: set while nothing asked for is unanswered
  BOOL quit;
  std::vector<ULONGLONG> todo;
  std::vector<std::pair<ULONGLONG, quarl::_PROCADRINFO*>> answers;
  size_t outstanding;  // asked for and not answered: todo and the session running
};

namespace {

void Release(WSRESOLVER* r) {
  if (InterlockedDecrement(&r->refs) != 0) return;
  for (auto& a : r->answers) delete a.second;
  if (r->process) CloseHandle(r->process);
  if (r->wake) CloseHandle(r->wake);
  if (r->idle) CloseHandle(r->idle);
  DeleteCriticalSection(&r->lock);
  delete r;
}

DWORD WINAPI ResolverThread(LPVOID param) {
  auto r = static_cast<WSRESOLVER*>(param);
  std::vector<ULONGLONG> batch;
  std::vector<quarl::_PROCADRINFO*> infos;
  for (;;) {
    WaitForSingleObject(r->wake, INFINITE);
    for (;;) {
      EnterCriticalSection(&r->lock);
      if (r->quit) {
        LeaveCriticalSection(&r->lock);
        Release(r);
        return 0;
      }
      const size_t n = std::min(r->todo.size(), kResolveBatch);
      batch.assign(r->todo.begin(), r->todo.begin() + n);
      r->todo.erase(r->todo.begin(), r->todo.begin() + n);
      LeaveCriticalSection(&r->lock);
      if (batch.empty()) break;

      infos.clear();
      for (size_t i = 0; i < batch.size(); ++i) infos.push_back(new (std::nothrow) quarl::_PROCADRINFO);
      const DWORD done = quarl::_PROCADRINFO::ResolveAddresses(r->process, infos.data(), batch.data(),
                                                               DWORD(batch.size()), kWsResolveBudgetMs);

      EnterCriticalSection(&r->lock);
      for (size_t i = 0; i < batch.size(); ++i) {
        if (i < done && infos[i]) {
          r->answers.emplace_back(batch[i], infos[i]);
        } else {
          delete infos[i];
          // Not reached in this session (or no memory): the next one takes it.
          if (i >= done) r->todo.insert(r->todo.begin() + (i - done), batch[i]);
        }
      }
      r->outstanding -= std::min<size_t>(done, r->outstanding);
      if (r->outstanding == 0) SetEvent(r->idle);
      LeaveCriticalSection(&r->lock);
    }
  }
}

}  // namespace

// ---- _INSTRUCTION ---------------------------------------------------------------------

_WSWATCH::_INSTRUCTION::_INSTRUCTION()
    : header{}, ipInfo(nullptr), resolved(FALSE), faultingIP(0), references(0), spare(0), requested(FALSE) {
  Init();
}

_WSWATCH::_INSTRUCTION::~_INSTRUCTION() { Delete(); }

BOOL _WSWATCH::_INSTRUCTION::Init() {
  if (!IsClassReady()) {
    ipInfo = nullptr;
    resolved = FALSE;
    faultingIP = 0;
    references = 0;
    spare = 0;
    requested = FALSE;
  }
  quarl::HeaderSet(header, kSig1, kInstructionSig2, QUARL_CALLER_ADDRESS(), sizeof *this);
  return TRUE;
}

BOOL _WSWATCH::_INSTRUCTION::ReInit() {
  Delete();
  Init();
  return TRUE;
}

BOOL _WSWATCH::_INSTRUCTION::Delete() {
  if (!IsClassReady()) return TRUE;
  delete ipInfo;
  ipInfo = nullptr;
  resolved = FALSE;
  requested = FALSE;
  faultingIP = 0;
  references = 0;
  quarl::HeaderMarkDeleted(header);
  return TRUE;
}

BOOL _WSWATCH::_INSTRUCTION::IsClassReady() const { return header.sig1 == kSig1; }

BOOL _WSWATCH::_INSTRUCTION::SetInfo(ULONGLONG ip) {
  if (!IsClassReady()) return FALSE;
  faultingIP = ip;
  references = 1;
  return TRUE;
}

BOOL _WSWATCH::_INSTRUCTION::AddReference() {
  if (!IsClassReady()) return FALSE;
  ++references;
  return TRUE;
}

ULONGLONG _WSWATCH::_INSTRUCTION::GetFaultingIP() const { return IsClassReady() ? faultingIP : 0; }
DWORD _WSWATCH::_INSTRUCTION::GetReferenceCount() const { return IsClassReady() ? references : 0; }
BOOL _WSWATCH::_INSTRUCTION::IsAddressRevolved() const { return IsClassReady() && resolved; }
quarl::_PROCADRINFO* _WSWATCH::_INSTRUCTION::GetIPInfo() const {
  return IsClassReady() && resolved ? ipInfo : nullptr;
}

BOOL _WSWATCH::_INSTRUCTION::ResolveAddress(HANDLE process) {
  if (!IsClassReady() || !process) return FALSE;
  if (resolved) return TRUE;
  auto info = new (std::nothrow) quarl::_PROCADRINFO;
  if (!info) return FALSE;
  info->ResolveAddress(process, faultingIP);
  Adopt(info);
  return TRUE;
}

void _WSWATCH::_INSTRUCTION::Adopt(quarl::_PROCADRINFO* info) {
  delete ipInfo;
  ipInfo = info;
  resolved = TRUE;
  requested = FALSE;
}

// ---- _WSWATCH -------------------------------------------------------------------------

_WSWATCH::_WSWATCH()
    : header{},
      spare(0),
      process(nullptr),
      instructionCount(0),
      capacity(0),
      instructions(nullptr),
      pagefaultCount(0),
      resolver(nullptr) {
  Init();
}

_WSWATCH::~_WSWATCH() { Delete(); }

BOOL _WSWATCH::Init() {
  // A ready object keeps what it holds; anything else starts empty.
  if (!IsClassReady()) {
    spare = 0;
    process = nullptr;
    instructionCount = capacity = pagefaultCount = 0;
    instructions = nullptr;
    resolver = nullptr;
  }
  quarl::HeaderSet(header, kSig1, kWatchSig2, QUARL_CALLER_ADDRESS(), sizeof *this);
  return TRUE;
}

BOOL _WSWATCH::ReInit() {
  Delete();
  Init();
  return TRUE;
}

BOOL _WSWATCH::Delete() {
  if (!IsClassReady()) return TRUE;
  CloseMonitor();
  ClearList();
  quarl::HeaderMarkDeleted(header);
  return TRUE;
}

BOOL _WSWATCH::IsClassReady() const { return quarl::HeaderIs(header, kSig1, kWatchSig2); }

BOOL _WSWATCH::InitMonitor(DWORD pid) {
  if (!IsClassReady()) return FALSE;
  if (process) CloseMonitor();
  process = OpenProcess(kWatchRights, FALSE, pid);
  if (!process) return FALSE;
  Subscribe(this, pid, CreationOf(process));
  return InitializeWatch(process) ? TRUE : FALSE;
}

void _WSWATCH::StopResolver() {
  if (!resolver) return;
  EnterCriticalSection(&resolver->lock);
  resolver->quit = TRUE;
  LeaveCriticalSection(&resolver->lock);
  SetEvent(resolver->wake);
  Release(resolver);
  resolver = nullptr;
}

BOOL _WSWATCH::CloseMonitor() {
  if (!IsClassReady() || !process) return FALSE;
  // What was answered already is kept; what was not is asked again with the
  // next process.
  TakeAnswers();
  StopResolver();
  for (DWORD i = 0; i < instructionCount; ++i) instructions[i]->requested = FALSE;
  Unsubscribe(this);
  CloseKeepingError(process);
  process = nullptr;
  return TRUE;
}

BOOL _WSWATCH::Update() {
  if (!IsClassReady()) return FALSE;
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<ULONGLONG> own;
  DWORD failure = 0;
  {
    std::lock_guard<std::mutex> hold(g_sourcesLock);
    SOURCE* source = nullptr;
    SUBSCRIBER* self = nullptr;
    for (auto& s : Sources())
      for (auto& sub : s.subscribers)
        if (sub.watch == this) {
          source = &s;
          self = &sub;
        }
    DWORD ownBuffer = kWsWatchBuffer;
    std::vector<ULONGLONG> fresh;
    if (!DrainQueue(process, source ? &source->bufferBytes : &ownBuffer, &fresh)) failure = GetLastError();
    if (failure) {
      // Records read for this watch by others stay for its next call.
    } else if (self) own.swap(self->pending);
    own.insert(own.end(), fresh.begin(), fresh.end());
    if (source && !failure)
      for (auto& sub : source->subscribers) {
        if (&sub == self) continue;
        const size_t room = kMaxPending - std::min(kMaxPending, sub.pending.size());
        sub.pending.insert(sub.pending.end(), fresh.begin(), fresh.begin() + std::min(room, fresh.size()));
      }
  }
  if (failure) {
    SetLastError(failure);
    return FALSE;
  }
  for (ULONGLONG ip : own) AddInstruction(ip);
  return TRUE;
}

BOOL _WSWATCH::ResolveAddresses() {
  if (!IsClassReady()) return FALSE;
  // Without the process a resolution would find nothing and yet count as done.
  if (!process) return TRUE;
  TakeAnswers();
  std::vector<ULONGLONG> asked;
  for (DWORD i = 0; i < instructionCount; ++i) {
    const _INSTRUCTION* e = instructions[i];
    if (!e->resolved && !e->requested) asked.push_back(e->faultingIP);
  }
  if (asked.empty()) return TRUE;
  if (!resolver) {
    auto r = new (std::nothrow) WSRESOLVER{};
    if (!r) return TRUE;
    InitializeCriticalSection(&r->lock);
    r->refs = 2;
    r->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    r->idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &r->process, 0, FALSE, DUPLICATE_SAME_ACCESS);
    HANDLE thread = r->wake && r->idle && r->process ? CreateThread(nullptr, 0, ResolverThread, r, 0, nullptr) : nullptr;
    if (!thread) {
      r->refs = 1;
      Release(r);
      return TRUE;  // asked again at the next call
    }
    // Names are background work: the thread that drives the watch (a
    // window's) goes first when the processors are busy.
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    CloseHandle(thread);
    resolver = r;
  }
  for (DWORD i = 0; i < instructionCount; ++i)
    if (!instructions[i]->resolved) instructions[i]->requested = TRUE;
  if (!asked.empty()) {
    EnterCriticalSection(&resolver->lock);
    resolver->todo.insert(resolver->todo.end(), asked.begin(), asked.end());
    resolver->outstanding += asked.size();
    ResetEvent(resolver->idle);
    LeaveCriticalSection(&resolver->lock);
    SetEvent(resolver->wake);
  }
  return TRUE;
}

void _WSWATCH::TakeAnswers() {
  if (!resolver) return;
  std::vector<std::pair<ULONGLONG, quarl::_PROCADRINFO*>> answers;
  EnterCriticalSection(&resolver->lock);
  answers.swap(resolver->answers);
  LeaveCriticalSection(&resolver->lock);
  for (auto& a : answers) {
    _INSTRUCTION* entry = nullptr;
    for (DWORD i = 0; i < instructionCount && !entry; ++i)
      if (instructions[i]->faultingIP == a.first && !instructions[i]->resolved) entry = instructions[i];
    if (entry)
      entry->Adopt(a.second);
    else
      delete a.second;  // cleared meanwhile
  }
}

BOOL _WSWATCH::WaitResolved(DWORD timeoutMs) {
  if (!IsClassReady()) return FALSE;
  if (!resolver) return TRUE;
  return WaitForSingleObject(resolver->idle, timeoutMs) == WAIT_OBJECT_0;
}

DWORD _WSWATCH::GetInstructionCount() const { return IsClassReady() ? instructionCount : 0; }

_WSWATCH::_INSTRUCTION* _WSWATCH::GetInstruction(DWORD index) const {
  if (!IsClassReady() || index >= instructionCount) return nullptr;
  return instructions[index];
}

DWORD _WSWATCH::GetPagefaultCount() const { return IsClassReady() ? pagefaultCount : 0; }
DWORD _WSWATCH::GetCapacity() const { return IsClassReady() ? capacity : 0; }

BOOL _WSWATCH::ClearList() {
  if (!IsClassReady()) return FALSE;
  for (DWORD i = 0; i < instructionCount; ++i) delete instructions[i];
  HeapFree(GetProcessHeap(), 0, instructions);
  instructions = nullptr;
  instructionCount = capacity = pagefaultCount = 0;
  if (resolver) {
    // What was asked for the cleared entries is no longer wanted.
    EnterCriticalSection(&resolver->lock);
    resolver->outstanding -= std::min(resolver->outstanding, resolver->todo.size());
    resolver->todo.clear();
    if (resolver->outstanding == 0) SetEvent(resolver->idle);
    LeaveCriticalSection(&resolver->lock);
  }
  return TRUE;
}

BOOL _WSWATCH::AddInstruction(ULONGLONG ip) {
  if (!IsClassReady()) return FALSE;
  ++pagefaultCount;
  for (DWORD i = 0; i < instructionCount; ++i)
    if (instructions[i]->faultingIP == ip) return instructions[i]->AddReference();
  if (instructionCount == capacity && !ExtendBuffer()) return FALSE;
  auto entry = new (std::nothrow) _INSTRUCTION;
  if (!entry) return FALSE;
  entry->SetInfo(ip);
  instructions[instructionCount++] = entry;
  return TRUE;
}

BOOL _WSWATCH::ExtendBuffer() {
  if (!IsClassReady() || capacity > MAXDWORD / sizeof(_INSTRUCTION*) - kGrowth) return FALSE;
  auto grown = static_cast<_INSTRUCTION**>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T(capacity + kGrowth) * sizeof(_INSTRUCTION*)));
  if (!grown) return FALSE;
  if (instructionCount) memcpy(grown, instructions, instructionCount * sizeof(_INSTRUCTION*));
  HeapFree(GetProcessHeap(), 0, instructions);
  instructions = grown;
  capacity += kGrowth;
  return TRUE;
}

}  // namespace kinetra
