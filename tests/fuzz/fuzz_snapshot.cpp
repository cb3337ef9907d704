// Target "snapshot": the process snapshot walk. An input is a snapshot of the
// system process information class in this build's own layout, except that each
// record's image-name pointer holds a byte offset from the snapshot's start (0:
// no name); the fake system query turns the offsets into pointers into the buffer
// it fills (other classes get the system's own answer). The library takes that
// buffer from the harness, which gives it only as many bytes as the snapshot
// has, before a no-access page. The performance source is handed the same
// snapshot the way the process list hands it one.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "kinetra/ntapi.h"
#include "kinetra/ntprocesslist.h"
#include "kinetra/perfsource.h"
#include "kinetra/processlist.h"
#include "kinetra/testseams.h"
#include "tests/fuzz/fuzz.h"

namespace {

using kinetra::KN_SYSTEM_PROCESS_INFORMATION;
using kinetra::KN_SYSTEM_THREAD_INFORMATION;
using Record = KN_SYSTEM_PROCESS_INFORMATION;
using Thread = KN_SYSTEM_THREAD_INFORMATION;

constexpr kinetra::NTSTATUS_T kStatusUnsuccessful = static_cast<kinetra::NTSTATUS_T>(0xC0000001);
constexpr kinetra::NTSTATUS_T kStatusInvalidInfoClass = static_cast<kinetra::NTSTATUS_T>(0xC0000003);
constexpr size_t kNameBuffer = offsetof(Record, ImageName) + offsetof(kinetra::KN_UNICODE_STRING, Buffer);

const BYTE* g_in;
size_t g_size;
kinetra::KN_TEST_SEAMS g_saved;

// The records a careful reader reaches, by their offsets.
template <typename Fn>
void EachRecord(const BYTE* data, size_t size, Fn fn) {
  size_t at = 0;
  for (int n = 0; n < 100000; ++n) {
    if (size < sizeof(Record) || at > size - sizeof(Record)) return;
    fn(at);
    ULONG step;
    memcpy(&step, data + at + offsetof(Record, NextEntryOffset), sizeof step);
    if (step == 0 || step > size - at) return;
    at += step;
  }
}

void Relocate(BYTE* buffer, size_t size) {
  EachRecord(buffer, size, [&](size_t at) {
    ULONG_PTR v;
    memcpy(&v, buffer + at + kNameBuffer, sizeof v);
    if (v) {
      v += ULONG_PTR(buffer);
      memcpy(buffer + at + kNameBuffer, &v, sizeof v);
    }
  });
}

kinetra::NTSTATUS_T NTAPI FakeQuery(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned) {
  if (infoClass != kinetra::kSystemProcessInformation) {
    auto system = kinetra::GetNtApi().NtQuerySystemInformation;
    return system ? system(infoClass, buffer, length, returned) : kStatusInvalidInfoClass;
  }
  // An empty input stands for a query that fails.
  if (g_size == 0) return kStatusUnsuccessful;
  if (returned) *returned = ULONG(g_size);
  if (length < g_size) return kinetra::kStatusInfoLengthMismatch;
  memcpy(buffer, g_in, g_size);
  Relocate(static_cast<BYTE*>(buffer), g_size);
  return kinetra::kStatusSuccess;
}

// Only the bytes the query fills are there to read.
void* SnapshotAlloc(SIZE_T bytes) { return fuzz::GuardAlloc(bytes < g_size ? bytes : g_size); }

// The performance source opens no process here: what only a handle gives is
// not part of the snapshot.
BOOL NoExtras(DWORD, kinetra::KN_PROCESS_EXTRAS*) { return FALSE; }

kinetra::KN_LOADGAUGESOURCE* g_source;

void SetUp() {
  g_saved = *kinetra::GetTestSeams();
  kinetra::GetTestSeams()->querySystemInformation = FakeQuery;
  kinetra::GetTestSeams()->foreignAlloc = SnapshotAlloc;
  kinetra::GetTestSeams()->foreignFree = fuzz::GuardFree;
  kinetra::GetTestSeams()->processExtras = NoExtras;
  // One source for the whole run, so each snapshot meets the records of the last.
  static kinetra::KN_LOADGAUGESOURCE source;
  g_source = source.Init() ? &source : nullptr;
}

void TearDown() { *kinetra::GetTestSeams() = g_saved; }

void FeedSource(const BYTE* data, size_t size, wchar_t* name, size_t cch) {
  if (!g_source || size == 0) return;
  BYTE* copy = fuzz::GuardCopy(data, size);
  Relocate(copy, size);
  kinetra::SNAPSHOT_BUFFER snap = {copy, ULONG(size), ULONG(size)};
  if (g_source->UpdateFrom(snap)) {
    EachRecord(data, size, [&](size_t at) {
      DWORD pid = DWORD(fuzz::Peek(data, size, at + offsetof(Record, UniqueProcessId), sizeof(HANDLE)));
      kinetra::KN_TASK_SOURCE_FIGURES figures;
      if (g_source->GetProcessFigures(pid, &figures)) fuzz::Reached("source records");
      g_source->GetProcessCPUUsage(pid);
      if (g_source->GetProcessUsername(pid, name, DWORD(cch))) fuzz::RequireTerminated(name, cch, "user name unterminated");
    });
    g_source->GetSystemProcessCount();
    g_source->GetSystemThreadCount();
  }
  fuzz::GuardFree(copy);
}

void Run(const BYTE* data, size_t size) {
  g_in = data;
  g_size = size;
  // Name buffers of a length that varies with the input, ending at a no-access page.
  const size_t cch = 1 + size % 300;
  wchar_t* name = fuzz::GuardText(cch);
  DWORD pids[64];
  DWORD pidCount = 0;

  {
    TL_PROCESSNULLLIST table;
    if (table.Create()) {
      for (int i = 0; i < table.GetItemCount(); ++i) {
        fuzz::Reached("table entries");
        if (table.GetItemImageName(i)[0]) fuzz::Reached("names");
        fuzz::RequireTerminated(table.GetItemImageName(i), 256, "table entry name unterminated");
        if (const kinetra::KN_TASK_SAMPLE* s = table.GetItemSample(i)) fuzz::Touch(s, sizeof *s);
        if (table.SearchForPID(table.GetItemPID(i)) < 0) fuzz::Fail("table entry not found by its PID");
      }
    }
  }
  {
    kinetra::_NTPROCESSLIST list;
    if (list.UpdateNull()) {
      const DWORD count = list.GetProcessCount();
      for (DWORD i = 0; i < count; ++i) {
        kinetra::KN_SNAPSHOT_ITEM item;
        if (!list.GetItem(i, &item, name, DWORD(cch))) fuzz::Fail("an item below the count is missing");
        fuzz::RequireTerminated(name, cch, "item name unterminated");
        if (item.pid == 0) fuzz::Fail("the idle process became an item");
        const Record* r = list.GetItemRecord(i);
        if (!r) fuzz::Fail("an item below the count has no record");
        fuzz::Touch(r, sizeof *r);
        list.GetProcessParentPID(item.pid);
        list.GetProcessImageName(item.pid, name, DWORD(cch));
        fuzz::RequireTerminated(name, cch, "image name by PID unterminated");
        if (pidCount < 64) pids[pidCount++] = item.pid;
        fuzz::Reached("list items");
      }
      kinetra::KN_SNAPSHOT_ITEM past;
      if (list.GetItem(count, &past, name, DWORD(cch)) || list.GetItemRecord(count))
        fuzz::Fail("an item past the count");
    }
  }
  {
    TL_NTPROCESSLIST threads;
    if (threads.Init()) {
      pids[pidCount < 64 ? pidCount++ : 63] = 0;  // the idle process is asked about too
      for (DWORD i = 0; i < pidCount; ++i) {
        DWORD n = threads.GetNTProcessThreadCount(pids[i]);
        if (const Thread* t = threads.GetNTProcessThreads(pids[i])) {
          fuzz::Touch(t, size_t(n) * sizeof *t);
          fuzz::Reached("thread lists");
        }
      }
    }
  }
  FeedSource(data, size, name, cch);
  fuzz::GuardFree(name);
}

void Fields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  EachRecord(data, size, [&](size_t at) {
    out->push_back({at + offsetof(Record, NextEntryOffset), 4});
    out->push_back({at + offsetof(Record, NumberOfThreads), 4});
    out->push_back({at + offsetof(Record, ImageName) + offsetof(kinetra::KN_UNICODE_STRING, Length), 2});
    out->push_back({at + kNameBuffer, BYTE(sizeof(ULONG_PTR))});
    out->push_back({at + offsetof(Record, UniqueProcessId), BYTE(sizeof(HANDLE))});
    out->push_back({at + offsetof(Record, InheritedFromUniqueProcessId), BYTE(sizeof(HANDLE))});
  });
}

// ---- crafted snapshots ---------------------------------------------------------

struct Proc {
  DWORD pid;
  DWORD parent;
  const wchar_t* name;  // null: none
  ULONG threads;
};

// Records in a row, each followed by its threads and its name; the last record's
// next-entry offset is 0.
fuzz::Bytes Build(const Proc* procs, size_t n, bool nameAtEnd = false) {
  fuzz::Bytes out;
  std::vector<size_t> nameFields;
  std::vector<const wchar_t*> names;
  size_t prev = SIZE_MAX;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = out.size();
    if (prev != SIZE_MAX) {
      ULONG step = ULONG(at - prev);
      memcpy(out.data() + prev + offsetof(Record, NextEntryOffset), &step, sizeof step);
    }
    Record r = {};
    r.NumberOfThreads = procs[i].threads;
    r.UniqueProcessId = reinterpret_cast<HANDLE>(ULONG_PTR(procs[i].pid));
    r.InheritedFromUniqueProcessId = reinterpret_cast<HANDLE>(ULONG_PTR(procs[i].parent));
    r.CreateTime.QuadPart = 132000000000000000LL + LONGLONG(procs[i].pid) * 10000;
    r.BasePriority = 8;
    r.WorkingSetSize = 4096 * (i + 1);
    fuzz::Append(&out, r);
    for (ULONG t = 0; t < procs[i].threads; ++t) {
      Thread th = {};
      th.ClientId.UniqueProcess = r.UniqueProcessId;
      th.ClientId.UniqueThread = reinterpret_cast<HANDLE>(ULONG_PTR(procs[i].pid + 4 + t * 4));
      th.BasePriority = 8;
      fuzz::Append(&out, th);
    }
    if (procs[i].name && !nameAtEnd) {
      USHORT bytes = USHORT(wcslen(procs[i].name) * sizeof(wchar_t));
      ULONG_PTR offset = out.size();
      memcpy(out.data() + at + offsetof(Record, ImageName), &bytes, sizeof bytes);
      USHORT max = USHORT(bytes + sizeof(wchar_t));
      memcpy(out.data() + at + offsetof(Record, ImageName) + offsetof(kinetra::KN_UNICODE_STRING, MaximumLength),
             &max, sizeof max);
      memcpy(out.data() + at + kNameBuffer, &offset, sizeof offset);
      const BYTE* p = reinterpret_cast<const BYTE*>(procs[i].name);
      out.insert(out.end(), p, p + bytes + sizeof(wchar_t));
      while (out.size() % sizeof(ULONG_PTR)) out.push_back(0);
    } else if (procs[i].name) {
      nameFields.push_back(at);
      names.push_back(procs[i].name);
    }
    prev = at;
  }
  // Names that end exactly where the snapshot does, without a terminator.
  for (size_t k = 0; k < nameFields.size(); ++k) {
    USHORT bytes = USHORT(wcslen(names[k]) * sizeof(wchar_t));
    ULONG_PTR offset = out.size();
    memcpy(out.data() + nameFields[k] + offsetof(Record, ImageName), &bytes, sizeof bytes);
    memcpy(out.data() + nameFields[k] + kNameBuffer, &offset, sizeof offset);
    const BYTE* p = reinterpret_cast<const BYTE*>(names[k]);
    out.insert(out.end(), p, p + bytes);
  }
  return out;
}

void SetField(fuzz::Bytes* b, size_t at, size_t field, const void* v, size_t width) {
  if (at + field + width <= b->size()) memcpy(b->data() + at + field, v, width);
}

void Seeds(std::vector<fuzz::Bytes>* out) {
  const Proc usual[] = {{4, 0, L"System", 2},
                        {200, 4, L"C:\\windows\\system32\\services.exe", 3},
                        {340, 200, L"explorer.exe", 1},
                        {512, 340, L"probe.exe", 0}};
  out->push_back(Build(usual, 4));
  // The idle process first, as a real system gives it.
  const Proc idle[] = {{0, 0, nullptr, 1}, {4, 0, L"System", 1}, {88, 4, L"smss.exe", 2}};
  out->push_back(Build(idle, 3));
  // The last record's name runs to the snapshot's last byte, unterminated.
  out->push_back(Build(usual, 4, true));
  // One record and nothing else; one record whose threads end the snapshot.
  const Proc one[] = {{8, 0, nullptr, 0}};
  out->push_back(Build(one, 1));
  const Proc oneThreads[] = {{8, 0, nullptr, 3}};
  out->push_back(Build(oneThreads, 1));
  // A thread count one higher than the threads the snapshot holds.
  {
    fuzz::Bytes b = Build(oneThreads, 1);
    ULONG more = 4;
    SetField(&b, 0, offsetof(Record, NumberOfThreads), &more, sizeof more);
    out->push_back(b);
  }
  // A last record one byte short of whole (a real process by its PID), after
  // records that are whole.
  {
    fuzz::Bytes b = Build(usual, 2);
    size_t last = 0;
    EachRecord(b.data(), b.size(), [&](size_t at) { last = at; });
    ULONG step = ULONG(b.size() - last);
    SetField(&b, last, offsetof(Record, NextEntryOffset), &step, sizeof step);
    Record cut = {};
    cut.UniqueProcessId = reinterpret_cast<HANDLE>(ULONG_PTR(1236));
    cut.CreateTime.QuadPart = 132000000000000000LL;
    cut.OtherTransferCount.QuadPart = 7;
    fuzz::Append(&b, cut);
    b.pop_back();
    out->push_back(b);
  }
  // A name one character longer than the snapshot holds.
  {
    fuzz::Bytes b = Build(usual, 4, true);
    USHORT bytes;
    size_t last = 0;
    EachRecord(b.data(), b.size(), [&](size_t at) { last = at; });
    memcpy(&bytes, b.data() + last + offsetof(Record, ImageName), sizeof bytes);
    bytes = USHORT(bytes + sizeof(wchar_t));
    SetField(&b, last, offsetof(Record, ImageName), &bytes, sizeof bytes);
    out->push_back(b);
  }
  // A chain that loops back to its start.
  {
    fuzz::Bytes b = Build(usual, 3);
    size_t last = 0;
    EachRecord(b.data(), b.size(), [&](size_t at) { last = at; });
    ULONG back = ULONG(0) - ULONG(last);
    SetField(&b, last, offsetof(Record, NextEntryOffset), &back, sizeof back);
    out->push_back(b);
  }
  // Less than one record.
  out->push_back(fuzz::Bytes(sizeof(Record) - 1, 0));
}

const fuzz::Target kTarget = {"snapshot", 16384, SetUp, TearDown, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
