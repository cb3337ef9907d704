// The filter and highlight rules of the process list, without windows.
#include "larkon/shell/rowmarkrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using larkon::PROCESSROW;

namespace {

PROCESSROW Row(DWORD pid, const wchar_t* name, double treePos = 0, int depth = 0) {
  PROCESSROW r = {};
  r.pid = pid;
  r.imageName = name;
  r.treePos = treePos;
  r.parentCount = depth;
  return r;
}

std::vector<DWORD> Kept(const std::vector<PROCESSROW>& rows, const wchar_t* filter, BOOL tree,
                        std::vector<uint8_t>* visibility = nullptr) {
  wchar_t folded[larkon::kFilterChars];
  larkon::FoldFilter(filter, folded, larkon::kFilterChars);
  std::vector<uint8_t> v;
  larkon::FilterProcessRows(rows.data(), rows.size(), folded, tree, &v);
  std::vector<DWORD> pids;
  for (size_t i = 0; i < rows.size(); ++i)
    if (v[i] != larkon::kRowHidden) pids.push_back(rows[i].pid);
  if (visibility) *visibility = v;
  return pids;
}

// Rows whose fields each hold one word no other field holds.
std::vector<PROCESSROW> CraftedRows() {
  std::vector<PROCESSROW> rows;
  PROCESSROW a = Row(4, L"System");
  a.user = L"SYSTEM";
  PROCESSROW b = Row(1208, L"notepad.exe");
  b.description = L"Text Editor";
  b.company = L"Quenby Software";
  b.path = L"C:\\Tools\\notepad.exe";
  b.user = L"alice";
  PROCESSROW c = Row(77, L"calc.exe");
  c.description = L"Rechner für Ärger";
  c.path = L"C:\\Windows\\calc.exe";
  c.user = L"bob";
  PROCESSROW d = Row(208, nullptr);  // a process caught before its name is known
  rows = {a, b, c, d};
  return rows;
}

TEST(RowFilterRules, MatchesEachFieldWhateverTheCase) {
  const std::vector<PROCESSROW> rows = CraftedRows();
  const struct {
    const wchar_t* filter;
    std::vector<DWORD> kept;
  } cases[] = {
      {L"", {4, 1208, 77, 208}},         // empty: every row
      {nullptr, {4, 1208, 77, 208}},     // none at all: every row
      {L"NOTEPAD", {1208}},              // name, another case
      {L"208", {1208, 208}},             // PID as decimal text, anywhere in it
      {L"77", {77}},                     // a PID no other field holds
      {L"text edit", {1208}},            // description, with its space
      {L"quenby", {1208}},               // company
      {L"c:\\windows\\", {77}},          // path
      {L"BOB", {77}},                    // user
      {L"system", {4}},                  // name and user of the same row: one row
      {L"ärger", {77}},                  // case folding beyond ASCII
      {L"ÄRGER", {77}},
      {L".exe", {1208, 77}},
      {L"notepad.exe.", {}},             // longer than every field that starts like it
      {L"zz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kept, Kept(rows, c.filter, FALSE)) << (c.filter ? c.filter : L"(null)");
}

TEST(RowFilterRules, TreeKeepsEveryAncestorOfAMatchGrey) {
  // The tree as drawn (tree position, depth):
  //   root 10 (0)
  //     shell 20 (1)
  //       target 30 (2)      <- matches
  //       other 31 (2)
  //     service 40 (1)
  //   idle 50 (0)
  //     target2 60 (1)       <- matches
  // given in another order than the tree's, so that only the tree positions
  // say who is whose ancestor.
  std::vector<PROCESSROW> rows = {
      Row(60, L"findme2.exe", 5, 1), Row(31, L"other.exe", 3, 2), Row(10, L"root.exe", 0, 0),
      Row(40, L"service.exe", 4, 1), Row(30, L"findme.exe", 2, 2), Row(20, L"shell.exe", 1, 1),
      Row(50, L"idle.exe", 4.5, 0),
  };
  std::vector<uint8_t> v;
  EXPECT_EQ((std::vector<DWORD>{60, 10, 30, 20, 50}), Kept(rows, L"findme", TRUE, &v));
  EXPECT_EQ((std::vector<uint8_t>{larkon::kRowShown, larkon::kRowHidden, larkon::kRowAncestor, larkon::kRowHidden,
                                  larkon::kRowShown, larkon::kRowAncestor, larkon::kRowAncestor}),
            v);
  // Out of the tree no row is kept for another's sake.
  EXPECT_EQ((std::vector<DWORD>{60, 30}), Kept(rows, L"findme", FALSE));
  // A match that is an ancestor of another match is a match, not grey.
  Kept(rows, L"o", TRUE, &v);  // root, other, shell... every name with an "o"
  EXPECT_EQ(larkon::kRowShown, v[2]);
  Kept(rows, L"root", TRUE, &v);
  EXPECT_EQ(larkon::kRowShown, v[2]);
  EXPECT_EQ(larkon::kRowHidden, v[5]);  // below a match is not kept
}

TEST(RowFilterRules, FoldingCutsToTheFieldsLength) {
  wchar_t folded[larkon::kFilterChars];
  std::wstring longText(300, L'X');
  larkon::FoldFilter(longText.c_str(), folded, larkon::kFilterChars);
  EXPECT_EQ(std::wstring(larkon::kFilterChars - 1, L'x'), folded);
  wchar_t small[4];
  larkon::FoldFilter(L"ABCDEF", small, 4);
  EXPECT_STREQ(L"abc", small);
}

// ---- highlights -------------------------------------------------------------------

struct Refreshes {
  larkon::HIGHLIGHTS marks;
  larkon::HIGHLIGHTSETTINGS settings = {TRUE, TRUE, 1000};
  void At(ULONGLONG ms, std::vector<larkon::MARKPROCESS> processes) {
    marks.Advance(processes.data(), processes.size(), ms, settings);
  }
};

TEST(HighlightRules, NewForOneRefreshAndTheDurationEndedForExactlyOneRefresh) {
  Refreshes r;
  r.At(0, {{4, 1}, {8, 2}});
  EXPECT_TRUE(r.marks.Empty());  // the first refresh knows nothing older
  r.At(300, {{4, 1}, {8, 2}, {12, 3}});
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));
  EXPECT_EQ(larkon::kMarkNone, r.marks.MarkOf(4));
  r.At(600, {{4, 1}, {12, 3}});  // 8 ended; 12 is still young
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));
  EXPECT_EQ(larkon::kMarkEnded, r.marks.MarkOf(8));
  EXPECT_EQ((std::vector<DWORD>{8}), r.marks.KeptEnded());
  r.At(900, {{4, 1}, {12, 3}});  // the ended row went after one refresh, however short
  EXPECT_EQ(larkon::kMarkNone, r.marks.MarkOf(8));
  EXPECT_TRUE(r.marks.KeptEnded().empty());
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));
  r.At(1299, {{4, 1}, {12, 3}});
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));
  r.At(1300, {{4, 1}, {12, 3}});  // the duration passed
  EXPECT_TRUE(r.marks.Empty());
}

TEST(HighlightRules, SlowRefreshesStillShowEachMarkOnce) {
  Refreshes r;
  r.At(0, {{4, 1}});
  r.At(5000, {{4, 1}, {12, 3}});
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));  // seen at the refresh after its start
  r.At(10000, {{12, 3}});
  EXPECT_EQ(larkon::kMarkNone, r.marks.MarkOf(12));
  EXPECT_EQ(larkon::kMarkEnded, r.marks.MarkOf(4));
}

TEST(HighlightRules, ReusedIdsAndShortLivedProcesses) {
  Refreshes r;
  r.At(0, {{4, 1}, {8, 2}});
  // 8 ended and a new process took its ID: the new one counts.
  r.At(100, {{4, 1}, {8, 9}});
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(8));
  EXPECT_TRUE(r.marks.KeptEnded().empty());
  // A new process that ends while still marked is an ended one now.
  r.At(200, {{4, 1}});
  EXPECT_EQ(larkon::kMarkEnded, r.marks.MarkOf(8));
  // An unknown creation time is the same process.
  r.At(300, {{4, 0}});
  EXPECT_EQ(larkon::kMarkNone, r.marks.MarkOf(4));
}

TEST(HighlightRules, OptionsOffMarkNothingAndTurningOnMarksNoOldProcess) {
  Refreshes r;
  r.settings = {FALSE, FALSE, 1000};
  r.At(0, {{4, 1}});
  r.At(100, {{4, 1}, {8, 2}});
  r.At(200, {{8, 2}});
  EXPECT_TRUE(r.marks.Empty());
  EXPECT_TRUE(r.marks.KeptEnded().empty());
  r.settings = {TRUE, TRUE, 1000};
  r.At(300, {{8, 2}});
  EXPECT_TRUE(r.marks.Empty());
  // One at a time.
  r.settings = {TRUE, FALSE, 1000};
  r.At(400, {{12, 3}});
  EXPECT_EQ(larkon::kMarkNew, r.marks.MarkOf(12));
  EXPECT_TRUE(r.marks.KeptEnded().empty());
  r.settings = {FALSE, TRUE, 1000};  // turned off: the standing mark goes at once
  r.At(500, {{16, 4}});
  EXPECT_EQ(larkon::kMarkNone, r.marks.MarkOf(16));
  EXPECT_EQ(larkon::kMarkEnded, r.marks.MarkOf(12));
}

TEST(HighlightRules, StoredDurations) {
  EXPECT_EQ(larkon::kDefaultHighlightMs, larkon::EffectiveHighlightMs(0));
  EXPECT_EQ(2000u, larkon::EffectiveHighlightMs(2000));
  EXPECT_EQ(larkon::kMostHighlightMs, larkon::EffectiveHighlightMs(0xFFFFFFFF));
}

}  // namespace
