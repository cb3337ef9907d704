// What the monitors' window fixtures share: the program's resources loaded from
// its built file, an option key of the test's own, English texts, and a
// notification area that records what it is sent instead of showing it.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

namespace testutil {

// The program under test.
struct MONITORPROGRAM {
  const wchar_t* file;       // the 32-bit build's file name
  const wchar_t* testCode;   // the test's own code, made per bitness
  const wchar_t* fullName;   // "Maker Product"
  const wchar_t* shortName;
  const wchar_t* version;
  const wchar_t* autostartValue;  // the Run entry a failed test may leave
};

class MonitorWindowTest : public testing::Test {
 protected:
  explicit MonitorWindowTest(const MONITORPROGRAM& program) : program_(program) {}

  // The shared part of SetUp, before the program's own.
  void SetUpProgram();
  // The shared part of TearDown, after the program's own: every seam of the
  // shared shell and of the library back to the system's.
  void TearDownProgram();

  // Dispatches what is queued on this thread, except the end-of-loop message.
  static void Drain();
  // How often the notification area was sent `message`.
  int Count(DWORD message) const;
  // The data of the first icon added (empty when none was).
  const NOTIFYICONDATAW& FirstAdded() const;
  // The last message the notification area was sent, 0xFFFFFFFF for none.
  DWORD LastMessage() const;
  // Takes a quit message posted to this thread; true when there was one.
  static bool QuitPosted();

  const MONITORPROGRAM& program_;
  HMODULE module_ = nullptr;
  HINSTANCE previousInstance_ = nullptr;
  std::wstring code_, key_;
};

}  // namespace testutil
