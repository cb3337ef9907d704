#include "larkon/shell/rowmarkrules.h"

#include <algorithm>

#include "quarl/base/strfmt.h"

namespace larkon {
namespace {

// Lower case of every character of the basic plane, made once: folding a
// hundred rows' six texts at every refresh must not cost a call per character.
struct FOLDTABLE {
  wchar_t lower[65536];
  FOLDTABLE() {
    for (unsigned c = 0; c < 65536; ++c) lower[c] = wchar_t(c);
    lower[0] = 0;
    // One call for the whole plane; the system's own case rules.
    CharLowerBuffW(lower + 1, 65535);
  }
};
const FOLDTABLE& Fold() {
  static const FOLDTABLE table;
  return table;
}

// Whether `text` contains the folded needle of length n, whatever the case.
bool ContainsFolded(const wchar_t* text, const wchar_t* needle, size_t n) {
  if (!text) return false;
  const wchar_t* lower = Fold().lower;
  for (const wchar_t* start = text; *start; ++start) {
    size_t i = 0;
    while (i < n && start[i] && lower[unsigned(start[i])] == needle[i]) ++i;
    if (i == n) return true;
    if (!start[i]) return false;  // the rest is shorter than the needle
  }
  return false;
}

bool SameProcess(const MARKPROCESS& a, ULONGLONG created) {
  return !a.created || !created || a.created == created;
}

}  // namespace

BOOL TextContainsFolded(const wchar_t* text, const wchar_t* folded) {
  if (!folded || !folded[0]) return TRUE;
  return ContainsFolded(text, folded, wcslen(folded)) ? TRUE : FALSE;
}

void FoldFilter(const wchar_t* text, wchar_t* folded, size_t cch) {
  if (!cch) return;
  folded[0] = 0;
  if (!text) return;
  const size_t most = std::min(cch, kFilterChars) - 1;
  const wchar_t* lower = Fold().lower;
  size_t i = 0;
  for (; i < most && text[i]; ++i) folded[i] = lower[unsigned(text[i])];
  folded[i] = 0;
}

BOOL RowMatchesFilter(const PROCESSROW& row, const wchar_t* folded) {
  if (!folded || !folded[0]) return TRUE;
  const size_t n = wcslen(folded);
  wchar_t pid[16];
  quarl::FormatW(pid, 16, L"%u", row.pid);
  for (const wchar_t* field : {row.imageName, static_cast<const wchar_t*>(pid), row.description, row.company,
                               row.path, row.user})
    if (ContainsFolded(field, folded, n)) return TRUE;
  return FALSE;
}

void FilterProcessRows(const PROCESSROW* rows, size_t count, const wchar_t* folded, BOOL tree,
                       std::vector<uint8_t>* visibility) {
  visibility->assign(count, kRowShown);
  if (!folded || !folded[0]) return;
  for (size_t i = 0; i < count; ++i) (*visibility)[i] = RowMatchesFilter(rows[i], folded) ? kRowShown : kRowHidden;
  if (!tree) return;
  // The rows in tree order; the ancestors of the row at hand are the chain of
  // rows before it, each of a smaller depth than the one after it.
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [rows](size_t a, size_t b) { return rows[a].treePos < rows[b].treePos; });
  std::vector<size_t> chain;
  std::vector<uint8_t> matched(*visibility);
  for (size_t i : order) {
    while (!chain.empty() && rows[chain.back()].parentCount >= rows[i].parentCount) chain.pop_back();
    if (matched[i]) {
      // Up the chain until a row already kept: its own ancestors are kept too.
      for (size_t k = chain.size(); k-- > 0;) {
        uint8_t& v = (*visibility)[chain[k]];
        if (v != kRowHidden) break;
        v = kRowAncestor;
      }
    }
    chain.push_back(i);
  }
}

DWORD EffectiveHighlightMs(DWORD stored) {
  if (!stored) return kDefaultHighlightMs;
  return std::min(stored, kMostHighlightMs);
}

void HIGHLIGHTS::Reset() {
  primed_ = FALSE;
  previous_.clear();
  marks_.clear();
  keptEnded_.clear();
}

void HIGHLIGHTS::Advance(const MARKPROCESS* processes, size_t count, ULONGLONG nowMs,
                         const HIGHLIGHTSETTINGS& settings) {
  std::vector<MARKPROCESS> current(processes, processes + count);
  std::sort(current.begin(), current.end(), [](const MARKPROCESS& a, const MARKPROCESS& b) { return a.pid < b.pid; });
  auto find = [](const std::vector<MARKPROCESS>& in, DWORD pid) -> const MARKPROCESS* {
    auto it = std::lower_bound(in.begin(), in.end(), pid, [](const MARKPROCESS& p, DWORD v) { return p.pid < v; });
    return it != in.end() && it->pid == pid ? &*it : nullptr;
  };

  std::vector<MARK> next;
  if (primed_) {
    // A new process's mark stands until a refresh at least the duration after
    // it was set (so it is drawn for one refresh at least), while it runs. An
    // ended one's row stays for exactly one more refresh: its end is news once.
    for (MARK m : marks_) {
      if (m.kind != kMarkNew) continue;
      const MARKPROCESS* now = find(current, m.pid);
      if (!(now && SameProcess(*now, m.created))) continue;  // it ended meanwhile
      if (nowMs - m.since >= settings.durationMs) continue;
      next.push_back(m);
    }
    auto setMark = [&next](const MARK& m) {
      auto it = std::lower_bound(next.begin(), next.end(), m.pid, [](const MARK& x, DWORD v) { return x.pid < v; });
      if (it != next.end() && it->pid == m.pid)
        *it = m;  // a new process under the ID of an ended one: the new one counts
      else
        next.insert(it, m);
    };
    if (settings.markEnded)
      for (const MARKPROCESS& p : previous_) {
        const MARKPROCESS* now = find(current, p.pid);
        if (!now) setMark({p.pid, p.created, kMarkEnded, nowMs});
      }
    if (settings.markNew)
      for (const MARKPROCESS& p : current) {
        const MARKPROCESS* before = find(previous_, p.pid);
        if (!before || !SameProcess(*before, p.created)) setMark({p.pid, p.created, kMarkNew, nowMs});
      }
  }
  // A mark turned off goes at once.
  next.erase(std::remove_if(next.begin(), next.end(),
                            [&settings](const MARK& m) {
                              return (m.kind == kMarkNew && !settings.markNew) ||
                                     (m.kind == kMarkEnded && !settings.markEnded);
                            }),
             next.end());
  marks_.swap(next);
  keptEnded_.clear();
  for (const MARK& m : marks_)
    if (m.kind == kMarkEnded) keptEnded_.push_back(m.pid);
  previous_.swap(current);
  primed_ = TRUE;
}

ROWMARK HIGHLIGHTS::MarkOf(DWORD pid) const {
  auto it = std::lower_bound(marks_.begin(), marks_.end(), pid, [](const MARK& m, DWORD v) { return m.pid < v; });
  return it != marks_.end() && it->pid == pid ? it->kind : kMarkNone;
}

}  // namespace larkon
