// The task-info panel's window-free rules: the container's layout, the start
// text in both languages, the face colour of a focused button, where a button's
// icon and text go, the priority names and menu texts from data.
#include "larkon/shell/panelrules.h"

#include <gtest/gtest.h>

#include <string>

#include "larkon/shell/programstate.h"
#include "resources/larkon_ids.h"
#include "tests/larkon/programfixture.h"

namespace {

TEST(PanelLayout, TheSummaryTakesAThirdPlus50WithinItsLimitsAndTheNotebookTheRest) {
  struct Case {
    LONG width;
    LONG summary;
    LONG notebookX, notebookWidth;
  } cases[] = {
      {600, 293, 303, 297},     // a third plus 50 is 250: the minimum
      {729, 293, 303, 426},     // 293 exactly
      {1000, 383, 393, 607},
      {1050, 400, 410, 640},    // 400 exactly
      {2000, 400, 1180, 820},   // the notebook at its widest, right-aligned
      {1230, 400, 410, 820},    // both limits at once
      {1231, 400, 411, 820},
  };
  for (const Case& c : cases) {
    const larkon::PANELLAYOUT l = larkon::ComputePanelLayout(c.width, 161);
    EXPECT_EQ(0, l.summary.x) << c.width;
    EXPECT_EQ(c.summary, l.summary.cx) << c.width;
    EXPECT_EQ(c.notebookX, l.notebook.x) << c.width;
    EXPECT_EQ(c.notebookWidth, l.notebook.cx) << c.width;
    EXPECT_EQ(161, l.summary.cy);
    EXPECT_EQ(161, l.notebook.cy);
  }
}

TEST(PanelLayout, BelowSixHundredPixelsTheNotebookIsHiddenAndBelow400ThePanel) {
  struct Case {
    LONG width, height;
    BOOL panel, notebook;
  } cases[] = {
      {600, 500, TRUE, TRUE}, {599, 500, TRUE, FALSE}, {1000, 500, TRUE, TRUE},
      {2000, 430, TRUE, TRUE}, {1000, 429, FALSE, FALSE}, {599, 429, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    const RECT client = {0, 0, c.width, c.height};
    const larkon::MAINLAYOUT l = larkon::ComputeMainLayout(client, 30);  // a 30-pixel toolbar
    EXPECT_EQ(c.panel, l.showPanel) << c.width << "x" << c.height;
    EXPECT_EQ(c.notebook, l.showPanelRight) << c.width << "x" << c.height;
    EXPECT_EQ(c.width - 22, l.panel.cx);
    EXPECT_EQ(33, l.list.y);  // below the toolbar
  }
}

TEST(FocusFace, EachChannelGainsTenAndStopsAt255) {
  struct Case {
    COLORREF face, focused;
  } cases[] = {
      {0xF0F0F0, 0xFAFAFA},
      {0xFFFFFF, 0xFFFFFF},  // a plain add would give 0x010A0A09
      {0x00F6FF, 0x0AFFFF},  // each channel by itself
      {0x000000, 0x0A0A0A},
      {0xF5F5F5, 0xFFFFFF},
      {0x123456, 0x1C3E60},
  };
  for (const Case& c : cases) EXPECT_EQ(c.focused, larkon::FocusFaceColour(c.face)) << std::hex << c.face;
}

TEST(ButtonParts, IconAndTextSitWhereTheRendererPutsThem) {
  const RECT item = {10, 20, 110, 44};  // 24 pixels high
  larkon::BUTTONPARTS p = larkon::LayoutButtonParts(item, TRUE);
  EXPECT_EQ(11, p.face.left);
  EXPECT_EQ(21, p.face.top);
  EXPECT_EQ(109, p.face.right);
  EXPECT_EQ(43, p.face.bottom);
  EXPECT_EQ(17, p.icon.x);          // 6 into the face
  EXPECT_EQ(21 + (22 - 16) / 2, p.icon.y);  // centred in the face
  EXPECT_EQ(38, p.text.left);       // 21 after the icon's place
  p = larkon::LayoutButtonParts(item, FALSE);
  EXPECT_EQ(17, p.text.left);
}

TEST(PriorityNames, TheSixClassesTheirCommandsAndNothingElse) {
  struct Case {
    UINT command;
    DWORD value;
    UINT name;
  } cases[] = {
      {200, 0x100, 119}, {202, 0x80, 120}, {203, 0x8000, 121},
      {204, 0x20, 122},  {205, 0x4000, 123}, {206, 0x40, 124},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, larkon::PriorityOfCommand(c.command)) << c.command;
    EXPECT_EQ(c.name, larkon::PriorityNameId(c.value)) << c.command;
  }
  for (UINT other : {0u, 201u, 207u, 199u, 1055u}) EXPECT_EQ(0u, larkon::PriorityOfCommand(other)) << other;
  for (DWORD other : {0u, 1u, 0x10u, 0x200u}) EXPECT_EQ(0u, larkon::PriorityNameId(other)) << other;
}

TEST(MenuTextFromData, EveryAmpersandIsDoubledAndNoPairIsSplit) {
  wchar_t buf[16];
  larkon::DoubleAmpersands(L"A & B", buf, 16);
  EXPECT_STREQ(L"A && B", buf);
  larkon::DoubleAmpersands(L"&&", buf, 16);
  EXPECT_STREQ(L"&&&&", buf);
  larkon::DoubleAmpersands(L"abc&", buf, 5);  // "abc&&" does not fit: the pair stays out
  EXPECT_STREQ(L"abc", buf);
  larkon::DoubleAmpersands(nullptr, buf, 16);
  EXPECT_STREQ(L"", buf);
}

SYSTEMTIME Day(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME t = {};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

TEST(StartDay, TheDayBeforeAcrossMonthsYearsAndLeapDays) {
  struct Case {
    SYSTEMTIME day, now;
    BOOL before;
  } cases[] = {
      {Day(2009, 4, 14), Day(2009, 4, 15, 9), TRUE},
      {Day(2009, 3, 31), Day(2009, 4, 1), TRUE},   // the 1st of a month
      {Day(2008, 12, 31), Day(2009, 1, 1), TRUE},  // the 1st of a year
      {Day(2008, 2, 29), Day(2008, 3, 1), TRUE},   // after a leap day
      {Day(2009, 2, 28), Day(2009, 3, 1), TRUE},
      {Day(2009, 3, 30), Day(2009, 4, 1), FALSE},
      {Day(2009, 4, 15), Day(2009, 4, 15), FALSE},
      {Day(2009, 4, 16), Day(2009, 4, 15), FALSE},
      {Day(2008, 4, 14), Day(2009, 4, 15), FALSE},  // the same day of another year
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.before, larkon::IsDayBefore(c.day, c.now))
        << c.day.wYear << "-" << c.day.wMonth << "-" << c.day.wDay << " / " << c.now.wMonth << "-" << c.now.wDay;
}

// The start text with the string table's texts of each language.
class StartText : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override { SetUpProgram(L"larkon_starttext_test", 1033); }
  std::wstring Format(const SYSTEMTIME& start, const SYSTEMTIME& now, BOOL parent) {
    yesterday_ = larkon::g_langModule.GetLangString(IDS_YESTERDAY);
    prefix_ = larkon::g_langModule.GetLangString(IDS_DATE_PREFIX);
    started_ = larkon::g_langModule.GetLangString(IDS_STARTED);
    const larkon::STARTTEXTS texts = {yesterday_.c_str(), prefix_.c_str(), started_.c_str()};
    wchar_t buf[256];
    larkon::FormatStartText(start, now, parent, texts, buf, 256);
    return buf;
  }
  std::wstring yesterday_, prefix_, started_;
};

TEST_F(StartText, TodayYesterdayOlderAndUnknownInBothLanguages) {
  struct Case {
    SYSTEMTIME start, now;
    BOOL parent;
    const wchar_t* english;
    const wchar_t* german;
  } cases[] = {
      {Day(2009, 4, 15, 9, 15, 2), Day(2009, 4, 15, 18), TRUE, L"Started 09:15:02 by", L"Gestartet 09:15:02 by"},
      {Day(2009, 4, 15, 9, 15, 2), Day(2009, 4, 15, 18), FALSE, L"Started 09:15:02", L"Gestartet 09:15:02"},
      {Day(2009, 4, 14, 23, 59, 59), Day(2009, 4, 15, 0, 0, 1), FALSE, L"Started Yesterday, 23:59:59",
       L"Gestartet Gestern, 23:59:59"},
      // Yesterday seen on the 1st of a month, and of a year.
      {Day(2009, 3, 31, 23, 59, 59), Day(2009, 4, 1, 8), FALSE, L"Started Yesterday, 23:59:59",
       L"Gestartet Gestern, 23:59:59"},
      {Day(2008, 12, 31, 23, 59, 59), Day(2009, 1, 1, 8), TRUE, L"Started Yesterday, 23:59:59 by",
       L"Gestartet Gestern, 23:59:59 by"},
      {Day(2008, 12, 30, 7, 5, 0), Day(2009, 1, 1, 8), FALSE, L"Started 12/30/2008, 07:05:00",
       L"Gestartet 12/30/2008, 07:05:00"},
      {Day(2008, 4, 15, 9, 15, 2), Day(2009, 4, 15, 18), TRUE, L"Started 4/15/2008, 09:15:02 by",
       L"Gestartet 4/15/2008, 09:15:02 by"},
      // No time known: no text at all (the parent line stays the page's).
      {Day(1601, 1, 1), Day(2009, 4, 15), TRUE, L"", L""},
      {Day(0, 0, 0), Day(2009, 4, 15), FALSE, L"", L""},
  };
  for (WORD language : {WORD(1033), WORD(1031)}) {
    ReloadLanguage(language);
    for (const Case& c : cases)
      EXPECT_EQ(language == 1033 ? c.english : c.german, Format(c.start, c.now, c.parent))
          << language << " " << c.start.wYear << "-" << c.start.wMonth << "-" << c.start.wDay;
  }
}

}  // namespace
