// The process commands' window-free rules: the system commands, the restart's
// test of a command line and the folder of an image path.
#include "larkon/shell/actionrules.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/larkon_ids.h"

namespace {

TEST(SystemCommands, QuestionsAndFlagsNeverForced) {
  struct Case {
    UINT command, question, flags;
  } cases[] = {
      {159, 151, EWX_SHUTDOWN | EWX_POWEROFF},
      {157, 152, EWX_SHUTDOWN | EWX_REBOOT},
      {158, 153, EWX_LOGOFF},
  };
  for (const Case& c : cases) {
    const larkon::SYSTEMCOMMAND* s = larkon::FindSystemCommand(c.command);
    ASSERT_NE(nullptr, s) << c.command;
    EXPECT_EQ(c.question, s->question);
    EXPECT_EQ(c.flags, s->flags);
    EXPECT_EQ(0u, s->flags & EWX_FORCE);
  }
  for (UINT other : {0u, 2u, 156u, 160u, 198u}) EXPECT_EQ(nullptr, larkon::FindSystemCommand(other)) << other;
}

TEST(RestartLine, EmptyCutAndOwnLinesAreRefused) {
  using R = larkon::RESTARTLINE;
  const std::wstring fits(9, L'a'), full(10, L'a');
  struct Case {
    const wchar_t* line;
    size_t capacity;
    DWORD pid;
    R result;
  } cases[] = {
      {L"\"C:\\a b\\x.exe\" -y", 64, 8, R::Usable},
      {fits.c_str(), 11, 8, R::Usable},  // 9 characters and the terminator, one to spare
      {fits.c_str(), 10, 8, R::Cut},     // a full buffer: the reader may have cut the line
      {full.c_str(), 11, 8, R::Cut},
      {L"", 64, 8, R::Empty},
      {L"   \t ", 64, 8, R::Empty},
      {nullptr, 64, 8, R::Empty},
      {L"\"C:\\self.exe\"", 64, 4, R::Self},  // whatever its line, this program is never restarted
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, larkon::CheckRestartLine(c.line, c.capacity, c.pid, 4))
        << (c.line ? c.line : L"(null)") << " " << c.capacity;
}

TEST(ContainingFolder, ThePathWithoutItsLastComponent) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;  // null: none
  } cases[] = {
      {L"C:\\Program Files\\App\\app.exe", L"C:\\Program Files\\App"},
      {L"C:\\app.exe", L"C:\\"},
      {L"\\\\server\\share\\x.exe", L"\\\\server\\share"},
      {L"C:/tools/x.exe", L"C:/tools"},
      {L"app.exe", nullptr},
      {L"\\app.exe", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    wchar_t buf[64] = L"?";
    EXPECT_EQ(c.folder != nullptr, larkon::ContainingFolder(c.path, buf, 64) != FALSE) << c.path;
    if (c.folder) {
      EXPECT_STREQ(c.folder, buf) << c.path;
    }
  }
  wchar_t small[4];
  EXPECT_FALSE(larkon::ContainingFolder(L"C:\\long\\x.exe", small, 4));  // cut is no folder
}

}  // namespace
