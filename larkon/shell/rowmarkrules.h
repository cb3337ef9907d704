// The rules behind the marks the process list puts on its rows beyond their
// cells, with no window: the filter typed into the toolbar's search field
// (which rows stay, which are kept only as ancestors of a match) and the
// highlighting of processes that came or went since the last refresh.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "larkon/shell/processrules.h"

namespace larkon {

// How a row is drawn beyond its cells.
enum ROWMARK : uint8_t {
  kMarkNone = 0,
  kMarkAncestor = 1,  // kept only so that a match below it stays in its tree: grey text
  kMarkNew = 2,       // came since the last refresh: green
  kMarkEnded = 3,     // ended since the last refresh: red, for one more refresh
};

// ---- the filter ------------------------------------------------------------------

constexpr size_t kFilterChars = 128;

// The filter as it is matched: lower case, cut to kFilterChars - 1 characters.
// Empty for null or empty text.
void FoldFilter(const wchar_t* text, wchar_t* folded, size_t cch);

// Whether the text contains the folded filter, whatever the case (an empty
// filter is in every text; no text contains a non-empty one).
BOOL TextContainsFolded(const wchar_t* text, const wchar_t* folded);

// Whether the row's name, PID (decimal), description, company, path or user
// contains the folded filter, whatever the case. An empty filter matches every row.
BOOL RowMatchesFilter(const PROCESSROW& row, const wchar_t* folded);

enum ROWVISIBILITY : uint8_t { kRowHidden = 0, kRowShown = 1, kRowAncestor = 2 };

// Which of the rows the filter leaves, in the rows' own order. In the tree
// (`tree`), a match keeps every ancestor above it (as the tree draws them: the
// nearest row before it in tree order with a smaller depth, and so on up),
// marked kRowAncestor unless it matches itself. An empty filter leaves all.
void FilterProcessRows(const PROCESSROW* rows, size_t count, const wchar_t* folded, BOOL tree,
                       std::vector<uint8_t>* visibility);

// ---- highlighting changes ------------------------------------------------------------

struct HIGHLIGHTSETTINGS {
  BOOL markNew;        // "HighlightNew"
  BOOL markEnded;      // "HighlightEnded"
  DWORD durationMs;    // "HighlightDuration": the least time a new process stays marked
};
constexpr DWORD kDefaultHighlightMs = 1000;
constexpr DWORD kMostHighlightMs = 60000;
// A stored duration as it is used: 0 (or none) is the default, longer ones are cut.
DWORD EffectiveHighlightMs(DWORD stored);

// A process: ID and creation time (0 when unknown, then any creation time of
// that ID counts as the same process).
struct MARKPROCESS {
  DWORD pid;
  ULONGLONG created;
};

// The marks from refresh to refresh. Each refresh passes every process of the
// list; a process not there at the refresh before is new, one there before and
// gone now has ended. A new process's mark lasts until a later refresh at least
// the duration after it was set (one refresh at least, then); an ended one's
// for exactly one refresh. The first refresh marks nothing: everything is new
// to it.
class HIGHLIGHTS {
 public:
  // One refresh at `nowMs` with the list's processes (any order). With both
  // marks off it only remembers the processes (so that turning a mark on later
  // does not mark the whole list).
  void Advance(const MARKPROCESS* processes, size_t count, ULONGLONG nowMs, const HIGHLIGHTSETTINGS& settings);
  // The mark of a listed process (kMarkNew or none).
  ROWMARK MarkOf(DWORD pid) const;
  // The ended processes whose rows stay, red, for now (sorted by PID).
  const std::vector<DWORD>& KeptEnded() const { return keptEnded_; }
  BOOL Empty() const { return marks_.empty(); }
  void Reset();

 private:
  struct MARK {
    DWORD pid;
    ULONGLONG created;
    ROWMARK kind;
    ULONGLONG since;
  };
  BOOL primed_ = FALSE;
  std::vector<MARKPROCESS> previous_;  // sorted by PID
  std::vector<MARK> marks_;            // sorted by PID; one per PID
  std::vector<DWORD> keptEnded_;
};

}  // namespace larkon
