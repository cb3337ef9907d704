// A machine for the monitors' own copy of the system counters: what each
// system query delivers, set by the test, with its clock advanced by hand.
#pragma once

#include <windows.h>

#include <vector>

#include "kinetra/sysperfinfo.h"
#include "kinetra/sysperfseams.h"

namespace testutil {

constexpr ULONGLONG kSystemSecond = 10000000;  // system clock ticks

struct FakeMachine {
  using CPUREC = kinetra::KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION;
  kinetra::KN_SYSTEM_BASIC_INFORMATION basic{};
  kinetra::KN_SYSTEM_PERFORMANCE_INFORMATION perf{};
  kinetra::KN_SYSTEM_FILECACHE_INFORMATION cache{};
  kinetra::KN_SYSTEM_TIMEOFDAY_INFORMATION time{};
  std::vector<CPUREC> cpus;
  std::vector<kinetra::KN_PROCESSOR_POWER_INFORMATION> power;
  bool basicFails = false;

  explicit FakeMachine(BYTE processors, ULONG physicalPages = 1000, ULONG pageSize = 4096);
  // The clock moves on by ms; every processor spends busyPercent of it busy,
  // the kernel share of that in kernel mode (its kernel time includes its
  // idle time, as the system reports it).
  void Advance(DWORD ms, double busyPercent = 0, double kernelShareOfBusy = 0);
};

// Counters objects constructed while it lives see the fake machine.
class FakeMachineScope {
 public:
  explicit FakeMachineScope(FakeMachine* m);
  ~FakeMachineScope();
  FakeMachineScope(const FakeMachineScope&) = delete;
  FakeMachineScope& operator=(const FakeMachineScope&) = delete;

 private:
  kinetra::SYSPERF_QUERY_FN prevQuery_;
  kinetra::SYSPERF_POWER_FN prevPower_;
};

}  // namespace testutil
