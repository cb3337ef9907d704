#include "tests/monitors/fakemachine.h"

#include <cstring>

namespace testutil {

namespace {

constexpr LONG kMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kUnsuccessful = static_cast<LONG>(0xC0000001);

FakeMachine* g_machine;

template <class T>
LONG Serve(const T* rec, ULONG size, PVOID buffer, ULONG length, PULONG returned) {
  if (returned) *returned = size;
  // The system accepts only its own record size (that of the caller's bitness).
  if (!buffer || length != size) return kMismatch;
  memcpy(buffer, rec, size);
  return 0;
}

LONG NTAPI FakeQuery(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned) {
  FakeMachine& m = *g_machine;
  switch (infoClass) {
    case kinetra::kSystemBasicInformation:
      if (m.basicFails) return kUnsuccessful;
      return Serve(&m.basic, sizeof m.basic, buffer, length, returned);
    case kinetra::kSystemPerformanceInformation:
      return Serve(&m.perf, sizeof m.perf, buffer, length, returned);
    case kinetra::kSystemTimeOfDayInformation:
      return Serve(&m.time, sizeof m.time, buffer, length, returned);
    case kinetra::kSystemFileCacheInformation:
      return Serve(&m.cache, sizeof m.cache, buffer, length, returned);
    case kinetra::kSystemProcessorPerformanceInformation:
      return Serve(m.cpus.data(), ULONG(m.cpus.size() * sizeof(FakeMachine::CPUREC)), buffer, length, returned);
  }
  return static_cast<LONG>(0xC0000003);
}

LONG WINAPI FakePower(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID out, ULONG outLength) {
  FakeMachine& m = *g_machine;
  if (level != POWER_INFORMATION_LEVEL(kinetra::kProcessorPowerInformationLevel)) return kUnsuccessful;
  ULONG need = ULONG(m.power.size() * sizeof m.power[0]);
  if (outLength < need) return static_cast<LONG>(0xC0000023);
  memcpy(out, m.power.data(), need);
  return 0;
}

}  // namespace

FakeMachine::FakeMachine(BYTE processors, ULONG physicalPages, ULONG pageSize) {
  basic.PageSize = pageSize;
  basic.NumberOfPhysicalPages = physicalPages;
  basic.NumberOfProcessors = processors;
  cpus.resize(processors);
  power.resize(processors);
  for (BYTE i = 0; i < processors; ++i) power[i] = {i, 3000, 3000, 3000, 2, 1};
  time.CurrentTime.QuadPart = 130000000000000000LL;  // some day in 2012
}

void FakeMachine::Advance(DWORD ms, double busyPercent, double kernelShareOfBusy) {
  const double ticks = double(ms) * 10000.0;
  time.CurrentTime.QuadPart += LONGLONG(ticks);
  const double busy = ticks * busyPercent / 100.0;
  const double idle = ticks - busy;
  const double kernelBusy = busy * kernelShareOfBusy;
  for (CPUREC& c : cpus) {
    c.IdleTime.QuadPart += LONGLONG(idle);
    c.KernelTime.QuadPart += LONGLONG(idle + kernelBusy);
    c.UserTime.QuadPart += LONGLONG(busy - kernelBusy);
  }
  perf.IdleProcessTime.QuadPart += LONGLONG(idle * double(cpus.size()));
}

FakeMachineScope::FakeMachineScope(FakeMachine* m) {
  g_machine = m;
  prevQuery_ = kinetra::SetSysPerfQueryOverride(FakeQuery);
  prevPower_ = kinetra::SetSysPerfPowerOverride(FakePower);
}

FakeMachineScope::~FakeMachineScope() {
  kinetra::SetSysPerfQueryOverride(prevQuery_);
  kinetra::SetSysPerfPowerOverride(prevPower_);
  g_machine = nullptr;
}

}  // namespace testutil
