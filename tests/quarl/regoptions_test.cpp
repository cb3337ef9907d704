#include "quarl/regoptions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testutil.h"

namespace {

class Options : public testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\Quenby Software\\" + testutil::BitnessName(L"lkoptions");
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    ASSERT_TRUE(store_.Init(HKEY_CURRENT_USER, path_.c_str()));
  }
  void TearDown() override {
    RegCloseKey(store_.GetKey());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  void Store(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(store_.GetKey(), name, 0, type, static_cast<const BYTE*>(data), bytes));
  }
  std::wstring path_;
  REGOPTIONS store_;
};

TEST_F(Options, NumbersReadOnlyFromFourByteDwords) {
  const BYTE bytes[8] = {7, 0, 0, 0, 1, 0, 0, 0};
  struct Case {
    DWORD type;
    DWORD size;
    bool stored;
    DWORD want;
  } cases[] = {
      {REG_DWORD, 4, true, 7},   {REG_DWORD, 2, true, 99},  {REG_DWORD, 8, true, 99},
      {REG_BINARY, 4, true, 99}, {REG_QWORD, 8, true, 99}, {REG_SZ, 4, true, 99},
      {REG_DWORD, 0, false, 99},  // missing
  };
  for (const Case& c : cases) {
    RegDeleteValueW(store_.GetKey(), L"Value");
    if (c.stored) Store(L"Value", c.type, bytes, c.size);
    EXPECT_EQ(c.want, store_.GetOptionDWORD(L"Value", 99)) << c.type << "/" << c.size;
    EXPECT_EQ(BOOL(c.want), store_.GetOptionBOOL(L"Value", 99)) << c.type << "/" << c.size;
    EXPECT_EQ(c.stored, bool(store_.IsOptionSet(L"Value")));
  }
}

TEST_F(Options, BinaryReadsAnyTypeAndReportsItsSize) {
  const BYTE data[6] = {1, 2, 3, 4, 5, 6};
  Store(L"Blob", REG_DWORD, data, 6);  // the type is not looked at
  BYTE buf[16];
  DWORD got = 77;
  EXPECT_TRUE(store_.GetOptionBINARY(L"Blob", buf, sizeof buf, &got));
  EXPECT_EQ(6u, got);
  EXPECT_EQ(0, memcmp(buf, data, 6));
  EXPECT_TRUE(store_.GetOptionBINARY(L"Blob", buf, 6, &got));  // exact fit
  EXPECT_EQ(6u, got);
  EXPECT_TRUE(store_.GetOptionBINARY(L"Blob", buf, 6, nullptr));
  got = 77;
  EXPECT_FALSE(store_.GetOptionBINARY(L"Blob", buf, 5, &got));  // larger than the buffer
  EXPECT_EQ(0u, got);
  got = 77;
  EXPECT_FALSE(store_.GetOptionBINARY(L"Missing", buf, sizeof buf, &got));
  EXPECT_EQ(0u, got);
}

TEST_F(Options, SettersStoreValuesUnchangedAndReturnTheStatus) {
  EXPECT_EQ(ERROR_SUCCESS, store_.SetOptionBOOL(L"Flag", 5));
  EXPECT_EQ(5u, store_.GetOptionDWORD(L"Flag", 0));
  EXPECT_EQ(ERROR_SUCCESS, store_.SetOptionDWORD(L"Number", 0xFFFFFFFF));
  EXPECT_EQ(0xFFFFFFFFu, store_.GetOptionDWORD(L"Number", 0));
  const BYTE data[3] = {9, 8, 7};
  EXPECT_EQ(ERROR_SUCCESS, store_.SetOptionBINARY(L"Blob", data, 3));
  DWORD type = 0, size = 0;
  RegQueryValueExW(store_.GetKey(), L"Blob", nullptr, &type, nullptr, &size);
  EXPECT_EQ(DWORD(REG_BINARY), type);
  EXPECT_EQ(3u, size);
}

TEST(OptionsWithoutKey, ReadDefaultsAndFailWrites) {
  REGOPTIONS none;
  EXPECT_EQ(nullptr, none.GetKey());
  EXPECT_EQ(42u, none.GetOptionDWORD(L"x", 42));
  EXPECT_FALSE(none.IsOptionSet(L"x"));
  DWORD got = 5;
  BYTE buf[4];
  EXPECT_FALSE(none.GetOptionBINARY(L"x", buf, 4, &got));
  EXPECT_EQ(0u, got);
  EXPECT_NE(ERROR_SUCCESS, none.SetOptionDWORD(L"x", 1));
}

// ---- window placement (needs the test display) --------------------------------

class Placement : public testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\Quenby Software\\" + testutil::BitnessName(L"lkplacement");
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    saved_ = regOptions;
    ASSERT_TRUE(regOptions.Init(HKEY_CURRENT_USER, path_.c_str()));
    window_ = CreateWindowExW(0, L"STATIC", L"placement", WS_OVERLAPPEDWINDOW, 50, 60, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    ShowWindow(window_, SW_SHOWNORMAL);
  }
  void TearDown() override {
    DestroyWindow(window_);
    RegCloseKey(regOptions.GetKey());
    regOptions = saved_;
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  RECT Rect() const {
    RECT rc;
    GetWindowRect(window_, &rc);
    return rc;
  }
  void StoreRecord(UINT showCmd, RECT normal, DWORD bytes = sizeof(WINDOWPLACEMENT)) {
    WINDOWPLACEMENT wp = {sizeof wp, 0, showCmd, {0, 0}, {-1, -1}, normal};
    regOptions.SetOptionBINARY(L"Place", &wp, bytes);
  }
  std::wstring path_;
  REGOPTIONS saved_;
  HWND window_ = nullptr;
};

TEST_F(Placement, RoundTripRestoresTheWholePlacement) {
  ASSERT_EQ(ERROR_SUCCESS, quarl::SaveWindowPlacement(window_, L"Place"));
  BYTE raw[64];
  DWORD got = 0;
  ASSERT_TRUE(regOptions.GetOptionBINARY(L"Place", raw, sizeof raw, &got));
  EXPECT_EQ(44u, got);
  SetWindowPos(window_, nullptr, 400, 300, 100, 100, SWP_NOZORDER);
  EXPECT_TRUE(quarl::RestoreWindowPlacement(window_, L"Place", TRUE, FALSE));
  RECT rc = Rect();
  EXPECT_EQ(50, rc.left);
  EXPECT_EQ(60, rc.top);
  EXPECT_EQ(300, rc.right - rc.left);
}

TEST_F(Placement, ShowStateRules) {
  struct Case {
    UINT stored;
    BOOL keep;
    bool iconic, zoomed;
  } cases[] = {
      {SW_SHOWMINIMIZED, FALSE, false, false},  // comes back shown
      {SW_HIDE, FALSE, false, false},
      {SW_SHOWMAXIMIZED, FALSE, false, true},  // maximised stays maximised
      {SW_SHOWMINIMIZED, TRUE, true, false},   // kept as stored
  };
  for (const Case& c : cases) {
    ShowWindow(window_, SW_SHOWNORMAL);
    StoreRecord(c.stored, {70, 80, 370, 280});
    EXPECT_TRUE(quarl::RestoreWindowPlacement(window_, L"Place", TRUE, c.keep));
    EXPECT_EQ(c.iconic, bool(IsIconic(window_))) << c.stored << " " << c.keep;
    EXPECT_EQ(c.zoomed, bool(IsZoomed(window_))) << c.stored << " " << c.keep;
    EXPECT_TRUE(c.iconic || IsWindowVisible(window_)) << c.stored;
  }
}

TEST_F(Placement, WrongSizedOrMissingValueLeavesTheWindowAlone) {
  StoreRecord(SW_SHOWNORMAL, {200, 200, 500, 400}, 40);
  EXPECT_FALSE(quarl::RestoreWindowPlacement(window_, L"Place", TRUE, FALSE));
  EXPECT_FALSE(quarl::RestoreWindowPlacement(window_, L"Missing", TRUE, FALSE));
  EXPECT_EQ(50, Rect().left);
}

// The display's work area moved for one test and put back whatever happens.
// (The tests of both bitnesses share the display: ctest runs them one at a
// time through a resource lock.)
class MovedWorkArea {
 public:
  explicit MovedWorkArea(LONG down) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &old_, 0);
    RECT work = old_;
    work.top += down;
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
  }
  ~MovedWorkArea() { SystemParametersInfoW(SPI_SETWORKAREA, 0, &old_, 0); }
  LONG Moved() const {
    RECT now;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0);
    return now.top - old_.top;
  }

 private:
  RECT old_;
};

TEST_F(Placement, PositionOnlyKeepsTheSizeAndConvertsFromWorkspace) {
  // A work area that starts below the top of the screen, as with a taskbar there.
  MovedWorkArea area(40);
  ASSERT_EQ(40, area.Moved()) << "the work area could not be moved: the conversion would go untested";
  StoreRecord(SW_SHOWNORMAL, {120, 100, 620, 500});
  EXPECT_TRUE(quarl::RestoreWindowPlacement(window_, L"Place", FALSE, FALSE));
  RECT rc = Rect();
  EXPECT_EQ(120, rc.left);
  EXPECT_EQ(140, rc.top);
  EXPECT_EQ(300, rc.right - rc.left);  // size kept
  EXPECT_EQ(200, rc.bottom - rc.top);
}

}  // namespace
