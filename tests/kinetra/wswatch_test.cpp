// The working-set watch: faults counted by instruction from a queue the test
// fills (the system's queue is not delivered here), the bounds of the record
// walk, the handles it keeps, two watches on one process, and the names of a
// child's instructions resolved off the caller's thread.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "kinetra/testseams.h"
#include "kinetra/wswatch.h"
#include "quarl/dbghelpbinder.h"
#include "quarl/procadrinfo.h"
#include "tests/common/guardpage.h"
#include "tests/kinetra/threadchild.h"

namespace {

static_assert(!std::is_copy_assignable_v<kinetra::_WSWATCH>);
static_assert(!std::is_copy_constructible_v<kinetra::_WSWATCH>);

// The queue the fake system call hands out: each call takes the next batch
// (nothing once they are used up).
struct FakeQueue {
  std::deque<std::vector<ULONG_PTR>> batches;
  DWORD failWith = 0;          // every call fails with this error
  int tooSmallOnce = 0;        // calls that answer "too small" while the batch does not fit
  bool fillWithoutEnd = false; // fill the whole buffer, no terminating record
  int calls = 0;
  std::vector<DWORD> sizes;    // the buffer size of every call
};
FakeQueue* g_queue;

BOOL WINAPI FakeInitialize(HANDLE) { return TRUE; }
BOOL WINAPI FakeInitializeDenied(HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI FakeChanges(HANDLE, PPSAPI_WS_WATCH_INFORMATION records, DWORD bytes) {
  FakeQueue& q = *g_queue;
  ++q.calls;
  q.sizes.push_back(bytes);
  if (q.failWith) {
    SetLastError(q.failWith);
    return FALSE;
  }
  const size_t room = bytes / sizeof(PSAPI_WS_WATCH_INFORMATION);
  if (q.fillWithoutEnd) {
    for (size_t i = 0; i < room; ++i) {
      records[i].FaultingPc = reinterpret_cast<PVOID>(ULONG_PTR(0x1000 + 16 * i));
      records[i].FaultingVa = reinterpret_cast<PVOID>(ULONG_PTR(0x10000));
    }
    return TRUE;
  }
  std::vector<ULONG_PTR> batch;
  if (!q.batches.empty()) batch = q.batches.front();
  if (batch.size() + 1 > room && q.tooSmallOnce > 0) {
    --q.tooSmallOnce;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!q.batches.empty()) q.batches.pop_front();
  size_t i = 0;
  for (; i < batch.size() && i + 1 < room; ++i) {
    records[i].FaultingPc = reinterpret_cast<PVOID>(batch[i]);
    records[i].FaultingVa = reinterpret_cast<PVOID>(ULONG_PTR(0x20000));
  }
  records[i].FaultingPc = nullptr;
  records[i].FaultingVa = nullptr;
  return TRUE;
}

class WsWatchFake : public testing::Test {
 protected:
  void SetUp() override {
    g_queue = &queue_;
    seams_->initializeWsWatch = FakeInitialize;
    seams_->getWsChanges = FakeChanges;
  }
  void TearDown() override { g_queue = nullptr; }

  // The entry of that address, or null.
  static kinetra::_WSWATCH::_INSTRUCTION* Find(const kinetra::_WSWATCH& w, ULONGLONG ip) {
    for (DWORD i = 0; i < w.GetInstructionCount(); ++i)
      if (w.GetInstruction(i)->GetFaultingIP() == ip) return w.GetInstruction(i);
    return nullptr;
  }

  kinetra::SeamsGuard seams_;
  FakeQueue queue_;
};

// The address as the system writes it into a record, and as the watch keeps it.
struct AddressCase {
  const char* what;
  ULONG_PTR recorded;
  ULONGLONG kept;
};

TEST_F(WsWatchFake, CountsByInstructionWithTheAddressAsTheBuildSeesIt) {
  const AddressCase cases[] = {
      {"low user address", 0x00401000, 0x00401000ull},
#ifdef _WIN64
      {"above 4 GB, kept whole", 0x7FF812345678ull, 0x7FF812345678ull},
      {"an image at its usual base", 0x140001000ull, 0x140001000ull},
#else
      {"upper half, sign-extended", 0x80001234u, 0xFFFFFFFF80001234ull},
      {"top of the space", 0xFFFF0000u, 0xFFFFFFFFFFFF0000ull},
#endif
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.what);
    kinetra::_WSWATCH w;
    ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
    queue_.batches = {{c.recorded, c.recorded}, {c.recorded}};
    ASSERT_TRUE(w.Update());
    ASSERT_TRUE(w.Update());
    ASSERT_EQ(1u, w.GetInstructionCount());
    EXPECT_EQ(c.kept, w.GetInstruction(0)->GetFaultingIP());
    EXPECT_EQ(3u, w.GetInstruction(0)->GetReferenceCount());
    EXPECT_EQ(3u, w.GetPagefaultCount());
    EXPECT_EQ(nullptr, w.GetInstruction(1));
    EXPECT_FALSE(w.GetInstruction(0)->IsAddressRevolved());
    EXPECT_EQ(nullptr, w.GetInstruction(0)->GetIPInfo());
  }
}

TEST_F(WsWatchFake, GrowsInStepsOf256AndKeepsEveryEntry) {
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  std::vector<ULONG_PTR> first, second;
  for (ULONG_PTR i = 0; i < 256; ++i) first.push_back(0x10000 + 4 * i);
  second = first;                 // a second fault at each of the first 256
  second.push_back(0x90000);      // the 257th address
  queue_.batches = {first, second};
  ASSERT_TRUE(w.Update());
  EXPECT_EQ(256u, w.GetCapacity());
  ASSERT_TRUE(w.Update());
  EXPECT_EQ(512u, w.GetCapacity());
  ASSERT_EQ(257u, w.GetInstructionCount());
  for (DWORD i = 0; i < 256; ++i) {
    EXPECT_EQ(0x10000ull + 4 * i, w.GetInstruction(i)->GetFaultingIP()) << i;
    EXPECT_EQ(2u, w.GetInstruction(i)->GetReferenceCount()) << i;
  }
  EXPECT_EQ(0x90000ull, w.GetInstruction(256)->GetFaultingIP());
  EXPECT_EQ(1u, w.GetInstruction(256)->GetReferenceCount());
  EXPECT_EQ(513u, w.GetPagefaultCount());
  EXPECT_EQ(nullptr, w.GetInstruction(257));
}

TEST_F(WsWatchFake, ClearAndStartAgainCountFromZero) {
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  queue_.batches = {{0x401000, 0x401000, 0x402000}};
  ASSERT_TRUE(w.Update());
  ASSERT_TRUE(w.CloseMonitor());
  EXPECT_FALSE(w.CloseMonitor());  // none open
  EXPECT_EQ(2u, w.GetInstructionCount());  // stopping keeps the entries
  EXPECT_FALSE(w.Update());
  ASSERT_TRUE(w.ClearList());
  EXPECT_EQ(0u, w.GetInstructionCount());
  EXPECT_EQ(0u, w.GetPagefaultCount());
  EXPECT_EQ(0u, w.GetCapacity());
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  queue_.batches = {{0x402000}};
  ASSERT_TRUE(w.Update());
  ASSERT_EQ(1u, w.GetInstructionCount());
  EXPECT_EQ(1u, w.GetInstruction(0)->GetReferenceCount());
  EXPECT_EQ(1u, w.GetPagefaultCount());
}

// A buffer filled to its end without a terminating record is read no further
// than its end: the buffer lies right before a no-access page.
TEST_F(WsWatchFake, AFullBufferWithoutEndIsReadToItsEndOnly) {
  seams_->foreignAlloc = testutil::GuardAlloc;
  seams_->foreignFree = testutil::GuardFree;
  queue_.fillWithoutEnd = true;
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  ASSERT_TRUE(w.Update());
  const DWORD records = kinetra::kWsWatchBuffer / sizeof(PSAPI_WS_WATCH_INFORMATION);
  EXPECT_EQ(records, w.GetPagefaultCount());
  EXPECT_EQ(records, w.GetInstructionCount());
  w.Delete();
}

// The system says "too small" and keeps the records: the call is made again
// with room for all, within the same Update, and the larger size is kept.
TEST_F(WsWatchFake, TooSmallOnceThenEveryRecordCounted) {
  const size_t count = 2 * kinetra::kWsWatchBuffer / sizeof(PSAPI_WS_WATCH_INFORMATION) - 10;
  std::vector<ULONG_PTR> batch;
  for (size_t i = 0; i < count; ++i) batch.push_back(0x10000 + 4 * (i % 100));
  queue_.batches = {batch, {0x10000}};
  queue_.tooSmallOnce = 1;
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  ASSERT_TRUE(w.Update());
  EXPECT_EQ(count, w.GetPagefaultCount());
  EXPECT_EQ(100u, w.GetInstructionCount());
  ASSERT_TRUE(w.Update());
  EXPECT_EQ(count + 1, w.GetPagefaultCount());
  ASSERT_EQ(3u, queue_.sizes.size());
  EXPECT_EQ(kinetra::kWsWatchBuffer, queue_.sizes[0]);
  EXPECT_EQ(2 * kinetra::kWsWatchBuffer, queue_.sizes[1]);
  EXPECT_EQ(2 * kinetra::kWsWatchBuffer, queue_.sizes[2]);
}

TEST_F(WsWatchFake, AFailingCallRecordsNothingAndKeepsItsError) {
  queue_.failWith = ERROR_INVALID_PARAMETER;
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(GetCurrentProcessId()));
  SetLastError(0);
  EXPECT_FALSE(w.Update());
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(0u, w.GetPagefaultCount());
}

// Whoever reads a process's queue empties it: two watches of one process each
// see every record, whichever of them read it.
TEST_F(WsWatchFake, TwoWatchesOfOneProcessEachCountEveryRecord) {
  kinetra::_WSWATCH a, b;
  ASSERT_TRUE(a.InitMonitor(GetCurrentProcessId()));
  ASSERT_TRUE(b.InitMonitor(GetCurrentProcessId()));
  queue_.batches = {{0x401000, 0x401000, 0x402000}, {0x403000}};
  ASSERT_TRUE(a.Update());  // reads the first batch
  ASSERT_TRUE(b.Update());  // reads the second, and gets the first too
  ASSERT_TRUE(a.Update());  // reads nothing new, and gets the second
  for (kinetra::_WSWATCH* w : {&a, &b}) {
    EXPECT_EQ(4u, w->GetPagefaultCount());
    ASSERT_EQ(3u, w->GetInstructionCount());
    ASSERT_NE(nullptr, Find(*w, 0x401000));
    EXPECT_EQ(2u, Find(*w, 0x401000)->GetReferenceCount());
    ASSERT_NE(nullptr, Find(*w, 0x403000));
  }
  // A watch that stopped gets nothing more; the other goes on alone.
  ASSERT_TRUE(b.CloseMonitor());
  queue_.batches = {{0x404000}};
  ASSERT_TRUE(a.Update());
  EXPECT_EQ(5u, a.GetPagefaultCount());
  EXPECT_EQ(4u, b.GetPagefaultCount());
}

TEST_F(WsWatchFake, TheSystemRefusingTheWatchIsAFailedStart) {
  seams_->initializeWsWatch = FakeInitializeDenied;
  kinetra::_WSWATCH w;
  EXPECT_FALSE(w.InitMonitor(GetCurrentProcessId()));
  // The handle stays open; closing it is the stop's.
  EXPECT_TRUE(w.CloseMonitor());
}

TEST(WsWatch, AProcessThatIsNotThereIsNotWatched) {
  kinetra::SeamsGuard seams;
  FakeQueue queue;
  g_queue = &queue;
  seams->initializeWsWatch = FakeInitialize;
  seams->getWsChanges = FakeChanges;
  queue.batches = {{0x401000}};
  // Process IDs are multiples of four and never this high.
  const DWORD nobody = 0xFFFFFFF0;
  kinetra::_WSWATCH w;
  EXPECT_FALSE(w.InitMonitor(nobody));
  EXPECT_FALSE(w.Update());
  EXPECT_EQ(0u, w.GetPagefaultCount());
  EXPECT_EQ(0, queue.calls);
  EXPECT_FALSE(w.CloseMonitor());
  g_queue = nullptr;
}

TEST(WsWatch, DeletedObjectAnswersEmpty) {
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.IsClassReady());
  w.Delete();
  EXPECT_FALSE(w.IsClassReady());
  EXPECT_FALSE(w.InitMonitor(GetCurrentProcessId()));
  EXPECT_FALSE(w.Update());
  EXPECT_EQ(nullptr, w.GetInstruction(0));
  EXPECT_TRUE(w.Init());
  EXPECT_TRUE(w.IsClassReady());
  EXPECT_EQ(0u, w.GetInstructionCount());
}

// ---- a live child ---------------------------------------------------------------------

DWORD HandleCount() {
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return n;
}

// What the system itself answers for a child: the narrow rights open it and
// switch the watch on; where the queue is not delivered (87), nothing is
// recorded and the failure says so.
TEST(WsWatchSpawn, TheSystemsAnswerForAChild) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(child.Pid())) << GetLastError();
  SetLastError(0);
  const BOOL updated = w.Update();
  const DWORD err = GetLastError();
  std::printf("system working-set queue of a child: Update %d, error %lu, %lu faults\n", int(updated),
              static_cast<unsigned long>(err), static_cast<unsigned long>(w.GetPagefaultCount()));
  if (!updated) {
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), err);
    EXPECT_EQ(0u, w.GetPagefaultCount());
  }
  EXPECT_TRUE(w.CloseMonitor());

  // Starting and stopping leaves no handle behind.
  const DWORD before = HandleCount();
  for (int i = 0; i < 100; ++i) {
    kinetra::_WSWATCH cycle;
    cycle.InitMonitor(child.Pid());
    cycle.Update();
    cycle.ResolveAddresses();
    cycle.CloseMonitor();
    cycle.InitMonitor(child.Pid());
    cycle.Delete();
  }
  EXPECT_EQ(before, HandleCount());
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

// 200 new instructions of a child: no call on the driving thread waits for the
// symbol engine, and every entry gets its name within a bounded time.
TEST(WsWatchSpawn, NamesOfAChildResolvedOffTheCallersThread) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  kinetra::SeamsGuard seams;
  FakeQueue queue;
  g_queue = &queue;
  seams->initializeWsWatch = FakeInitialize;
  seams->getWsChanges = FakeChanges;
  const ULONG_PTR func = ULONG_PTR(child.Info().threadFunc);
  std::vector<ULONG_PTR> batch;
  for (ULONG_PTR i = 0; i < 200; ++i) batch.push_back(func + i);
  queue.batches = {batch};

  using Clock = std::chrono::steady_clock;
  kinetra::_WSWATCH w;
  ASSERT_TRUE(w.InitMonitor(child.Pid()));
  ASSERT_TRUE(w.Update());
  ASSERT_EQ(200u, w.GetInstructionCount());
  const auto start = Clock::now();
  double longestCallMs = 0;
  auto call = [&] {
    const auto t = Clock::now();
    w.ResolveAddresses();
    longestCallMs = std::max(longestCallMs, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  };
  {
    // While another user holds the symbol engine the driving thread goes on:
    // nothing is named yet, and the call came back all the same.
    quarl::DbgHelpLock engineBusy;
    call();
    call();
    for (DWORD i = 0; i < w.GetInstructionCount(); ++i) ASSERT_FALSE(w.GetInstruction(i)->IsAddressRevolved()) << i;
  }
  ASSERT_TRUE(w.WaitResolved(60000));
  call();
  const double allMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const std::wstring prefix = child.ProgramName() + L"!";
  for (DWORD i = 0; i < w.GetInstructionCount(); ++i) {
    auto e = w.GetInstruction(i);
    ASSERT_TRUE(e->IsAddressRevolved()) << i;
    ASSERT_NE(nullptr, e->GetIPInfo());
    wchar_t name[256];
    e->GetIPInfo()->GetDisplayName(name, sizeof name);
    EXPECT_EQ(0u, std::wstring(name).find(prefix)) << name;
  }
  // Against one start of the engine per entry, measured on a few of them.
  kinetra::_WSWATCH::_INSTRUCTION one;
  one.SetInfo(func);
  const auto t = Clock::now();
  ASSERT_TRUE(one.ResolveAddress(child.Process()));
  const double oneMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  std::printf("200 names: longest call %.1f ms, all named after %.0f ms; one engine start per entry: %.0f ms each\n",
              longestCallMs, allMs, oneMs);

  // Stopped, new entries are not marked resolved with nothing in them.
  queue.batches = {{func + 500}};
  ASSERT_TRUE(w.Update());
  ASSERT_TRUE(w.CloseMonitor());
  ASSERT_TRUE(w.ResolveAddresses());
  kinetra::_WSWATCH::_INSTRUCTION* late = w.GetInstruction(200);
  ASSERT_NE(nullptr, late);
  EXPECT_FALSE(late->IsAddressRevolved());
  EXPECT_FALSE(late->ResolveAddress(nullptr));
  EXPECT_FALSE(late->IsAddressRevolved());
  g_queue = nullptr;
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

}  // namespace
