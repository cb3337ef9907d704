#include "larkon/inspect/threadsrules.h"

#include <algorithm>
#include <unordered_set>

#include "dovrak/errorreport.h"
#include "quarl/base/strfmt.h"

namespace larkon {

void FormatThreadAddress(ULONGLONG address, int minDigits, wchar_t* buf, size_t cch) {
  if (address > 0xFFFFFFFFull)
    quarl::FormatW(buf, cch, L"0x%I64X", address);
  else
    quarl::FormatW(buf, cch, L"0x%.*X", minDigits, unsigned(address));
}

void FormatStartCell(const THREADVIEW& t, wchar_t* buf, size_t cch) {
  if (t.display[0]) {
    quarl::CopyW(buf, cch, t.display);
  } else if (t.module[0]) {
    wchar_t offset[32];
    FormatThreadAddress(ULONGLONG(t.start - t.moduleBase), 1, offset, 32);
    quarl::FormatW(buf, cch, L"%s+%s", t.module, offset);
  } else if (t.start) {
    FormatThreadAddress(t.start, 1, buf, cch);
  } else if (cch) {
    buf[0] = 0;
  }
}

void FormatCpuCell(double cpu, wchar_t* buf, size_t cch) {
  if (cpu > 0)
    quarl::FormatW(buf, cch, L"%.2f%%", cpu);
  else if (cch)
    buf[0] = 0;
}

UINT ThreadPriorityString(int priority) {
  switch (priority) {
    case 15: return 267;
    case 2: return 120;
    case 1: return 121;
    case 0: return 122;
    case -1: return 123;
    case -2: return 268;
    case -15: return 124;
  }
  return 0;
}

void FormatLastError(DWORD code, wchar_t* buf, size_t cch) {
  const wchar_t* name = BRVT_GetErrorCodeStr(code);
  quarl::FormatW(buf, cch, L"%s (%d)", name ? name : L"", int(code));
}

namespace {

int PriorityIndex(int priority) {
  static const int kValues[7] = {15, 2, 1, 0, -1, -2, -15};
  for (int i = 0; i < 7; ++i)
    if (kValues[i] == priority) return i;
  return -1;
}

void Duration(const SYSTEMTIME& record, BOOL milliseconds, const DURATIONTEXTS& texts, wchar_t* buf) {
  ULONGLONG d = 0;
  DurationFromRecord(record, &d);  // the all-zero record: no time spent
  FormatDuration(d, milliseconds, texts, buf, kFieldChars);
}

}  // namespace

void FormatThreadFields(const THREADVIEW& t, const SYSTEMTIME& now, const THREADTEXTS& texts,
                        wchar_t out[TF_COUNT][kFieldChars]) {
  const int p = PriorityIndex(t.priority);
  if (p >= 0)
    quarl::CopyW(out[TF_PRIORITY], kFieldChars, texts.priorities[p]);
  else
    quarl::FormatW(out[TF_PRIORITY], kFieldChars, L"%d", t.priority);
  quarl::FormatW(out[TF_CPU], kFieldChars, L"%.2f%%", t.cpu);
  quarl::FormatW(out[TF_AVERAGE], kFieldChars, L"%.2f%%", t.average);
  FormatStartTime(t.creation, now, texts.start, out[TF_STARTTIME], kFieldChars);
  if (t.creation.wYear == 0 || t.creation.wYear == 1601)
    quarl::CopyW(out[TF_RUNTIME], kFieldChars, texts.start.unknown);
  else
    Duration(t.runtime, FALSE, texts.durations, out[TF_RUNTIME]);
  Duration(t.kernel, TRUE, texts.durations, out[TF_KERNEL]);
  Duration(t.user, TRUE, texts.durations, out[TF_USER]);
  Duration(t.total, TRUE, texts.durations, out[TF_TOTAL]);
  FormatThreadAddress(t.start, 8, out[TF_ABSOLUTE], kFieldChars);
  quarl::CopyW(out[TF_MODULE], kFieldChars, t.module);
  // Without a module the offset is the address itself.
  FormatThreadAddress(ULONGLONG(t.start - t.moduleBase), 1, out[TF_RELATIVE], kFieldChars);
  FormatLastError(t.lastError, out[TF_LASTERROR], kFieldChars);
  FormatThreadAddress(t.lastStatus, 8, out[TF_LASTSTATUS], kFieldChars);
}

void FormatWindowCell(const wchar_t* title, BOOL visible, const wchar_t* invisible, wchar_t* buf, size_t cch) {
  quarl::FormatW(buf, cch, L"%s %s", title && title[0] ? title : L"[No Title]", visible ? L"" : invisible);
}

KEYPLAN PlanKeyedRows(const std::vector<ULONG_PTR>& rowKeys, const std::vector<ULONG_PTR>& listKeys) {
  KEYPLAN plan;
  std::unordered_set<ULONG_PTR> listed(listKeys.begin(), listKeys.end());
  std::unordered_set<ULONG_PTR> kept;
  for (int row = 0; row < int(rowKeys.size()); ++row) {
    // A second row of one key is as stale as a row whose key is gone.
    if (!listed.count(rowKeys[row]) || !kept.insert(rowKeys[row]).second) plan.deleteRows.push_back(row);
  }
  std::reverse(plan.deleteRows.begin(), plan.deleteRows.end());
  for (ULONG_PTR key : listKeys)
    if (kept.insert(key).second) plan.insertKeys.push_back(key);
  return plan;
}

HMENU BuildThreadMenu(const THREADMENUTEXTS& texts, BOOL suspended, BOOL pageThread) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const UINT action = MF_STRING | (pageThread ? MF_GRAYED : 0);
  AppendMenuW(menu, MF_STRING, 246, texts.callStack);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, action, 1089, texts.terminate);
  AppendMenuW(menu, action, 1088, suspended ? texts.resume : texts.suspend);
  SetMenuDefaultItem(menu, 246, FALSE);
  return menu;
}

HMENU BuildWindowMenu(const WINDOWMENUTEXTS& texts, BOOL visible, BOOL iconic, BOOL zoomed) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  AppendMenuW(menu, MF_STRING, 235, texts.front);
  AppendMenuW(menu, MF_STRING | (visible ? 0 : MF_GRAYED), 241, texts.hide);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (iconic || zoomed ? 0 : MF_GRAYED), 240, texts.restore);
  AppendMenuW(menu, MF_STRING | (zoomed ? MF_GRAYED : 0), 238, texts.maximize);
  AppendMenuW(menu, MF_STRING | (iconic ? MF_GRAYED : 0), 239, texts.minimize);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 237, texts.close);
  SetMenuDefaultItem(menu, 235, FALSE);
  return menu;
}

}  // namespace larkon
