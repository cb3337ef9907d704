// Child processes whose threads the thread-list and stack-dump tests look at:
// this test program (or its other-bitness build) in one of the roles below,
// reporting through a small shared block what the parent cannot see itself.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/testutil.h"

namespace kntest {

// Filled by the child before it reports ready.
struct ThreadChildInfo {
  ULONGLONG threadFunc;  // the address of ThreadFunc in the child
  DWORD parkedTid;       // the thread parked in ThreadFunc (kn-park, kn-spin) or deep down (kn-deep)
  DWORD spinTid;         // kn-spin: the thread that spins on request
  volatile LONG churned;  // kn-churn: threads started and ended so far
  volatile LONG spinMs;   // kn-spin: the CPU time the next spin takes
};

// Roles:
//  kn-park  a thread started at ThreadFunc sets its last error to 4242 (after a
//           failed open in a missing folder, which leaves the last status
//           0xC000003A) and waits in Level1, called by Level2, called by Level3.
//  kn-spin  as kn-park, plus a thread that spins RequestSpin's CPU time.
//  kn-deep  a thread 400 calls deep in Recurse, waiting.
//  kn-churn starts and ends threads without pause.
// Each waits until Release (or ten minutes) and then ends with 0.
class ThreadChild {
 public:
  ThreadChild() = default;
  ~ThreadChild();
  ThreadChild(const ThreadChild&) = delete;
  ThreadChild& operator=(const ThreadChild&) = delete;

  // Starts the role in this program, or in the given program (a test program of
  // the other bitness), and waits until it reports ready.
  bool Start(const wchar_t* role, const std::wstring& program = L"");
  DWORD Pid() const { return child_.Pid(); }
  HANDLE Process() const { return child_.Handle(); }
  const ThreadChildInfo& Info() const { return *info_; }
  // The file name of the child's program.
  const std::wstring& ProgramName() const { return programName_; }
  // kn-spin: lets the spinning thread use about ms of CPU time and waits until it has.
  bool RequestSpin(DWORD ms);
  void Release();
  DWORD WaitExit(DWORD timeoutMs) { return child_.WaitExit(timeoutMs); }

 private:
  testutil::Child child_;
  std::wstring programName_;
  HANDLE mapping_ = nullptr;
  ThreadChildInfo* info_ = nullptr;
  HANDLE release_ = nullptr;
  HANDLE spinGo_ = nullptr;
  HANDLE spinDone_ = nullptr;
};

// The other-bitness build of this test program, for the 64-bit reader of a
// 32-bit target; empty in the 32-bit build.
std::wstring ThirtyTwoBitTestProgram();

// The source lines of the calls a thread of kn-park waits in, innermost first:
// Level1's call of WaitForSingleObject, Level2's of Level1, Level3's of Level2.
extern const int kLevelCallLines[3];
// The depth of kn-deep's recursion.
constexpr int kDeepCalls = 400;

}  // namespace kntest
