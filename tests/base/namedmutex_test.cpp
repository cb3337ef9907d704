#include "quarl/base/namedmutex.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/base/deniedmutex.h"
#include "tests/common/testutil.h"

namespace {

using quarl::base::CreateNamedMutex;
using quarl::base::NamedMutexExists;

TEST(NamedMutex, NewExistingAndGoneAgain) {
  const std::wstring name = testutil::BitnessName(L"lkbase-mutex");
  ASSERT_FALSE(NamedMutexExists(name.c_str()));
  ASSERT_FALSE(NamedMutexExists(name.c_str()));  // the test itself left nothing

  BOOL existed = TRUE;
  HANDLE first = CreateNamedMutex(name.c_str(), TRUE, &existed);
  ASSERT_NE(nullptr, first);
  EXPECT_FALSE(existed);
  EXPECT_EQ(0u, GetLastError());
  EXPECT_TRUE(NamedMutexExists(name.c_str()));

  HANDLE second = CreateNamedMutex(name.c_str(), TRUE, &existed);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(0u, GetLastError());
  CloseHandle(second);
  CloseHandle(first);
  EXPECT_FALSE(NamedMutexExists(name.c_str()));
}

TEST(NamedMutex, AMutexThisProcessMayNotOpenExists) {
  const std::wstring name = testutil::BitnessName(L"lkbase-denied");
  testbase::DeniedMutex other(name);
  ASSERT_TRUE(other.KeepsUsOut());
  BOOL existed = FALSE;
  EXPECT_EQ(nullptr, CreateNamedMutex(name.c_str(), TRUE, &existed));
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(existed);
  EXPECT_TRUE(NamedMutexExists(name.c_str()));
}

TEST(NamedMutex, OtherFailuresAreNoCopy) {
  // A backslash names an object folder that does not exist.
  BOOL existed = TRUE;
  EXPECT_EQ(nullptr, CreateNamedMutex(L"no\\such\\folder", TRUE, &existed));
  EXPECT_NE(0u, GetLastError());
  EXPECT_FALSE(existed);
  EXPECT_FALSE(NamedMutexExists(L"no\\such\\folder"));
}

}  // namespace
