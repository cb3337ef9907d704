// Target "handles": the readers of the handle list over bytes the system
// hands over. The first byte picks the reader, the rest is its input, right
// before a no-access page: 0 the handle table in the extended layout, 1 in the
// short one, 2 an object name or type record as NtQueryObject fills it (its
// text pointer an offset from the record's start), 3 a native name the
// display name is built from.
#include <windows.h>

#include <cstring>

#include "kinetra/handlelist.h"
#include "tests/fuzz/fuzz.h"

namespace {

const wchar_t* const kTypes[] = {L"File", L"Key", L"Mutant", L"Event", L"Process", L"Thread", L"Token", L""};

void Seeds(std::vector<fuzz::Bytes>* out) {
  fuzz::Bytes table = {0};
  kinetra::KN_SYSTEM_HANDLE_HEADER_EX head = {2, 0};
  fuzz::Append(&table, head);
  kinetra::KN_SYSTEM_HANDLE_ENTRY_EX e = {};
  e.UniqueProcessId = 0x12345;
  e.HandleValue = 0x10030;
  fuzz::Append(&table, e);
  fuzz::Append(&table, e);
  out->push_back(table);
  fuzz::Bytes record = {2};
  kinetra::KN_UNICODE_STRING us = {6, 6, reinterpret_cast<PWSTR>(sizeof us)};
  fuzz::Append(&record, us);
  for (wchar_t c : {L'a', L'b', L'c'}) fuzz::Append(&record, c);
  out->push_back(record);
  const wchar_t* names[] = {L"\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000_Classes\\x", L"\\Device\\HarddiskVolume1",
                            L"\\Device\\LanmanRedirector\\;Z:0\\s\\f", L"\\Sessions\\12\\BaseNamedObjects\\m",
                            L"\\??\\C:\\"};
  for (const wchar_t* n : names) {
    fuzz::Bytes name = {3};
    name.insert(name.end(), reinterpret_cast<const BYTE*>(n), reinterpret_cast<const BYTE*>(n + wcslen(n)));
    out->push_back(name);
  }
}

void Run(const BYTE* data, size_t size) {
  if (size == 0) return;
  const BYTE mode = data[0] & 3;
  const BYTE* body = data + 1;
  const size_t bytes = size - 1;
  const size_t cch = 1 + size % 600;
  wchar_t* out = fuzz::GuardText(cch);
  if (mode <= 1) {
    const ULONG cls = mode == 0 ? kinetra::kSystemExtendedHandleInformation : kinetra::kSystemHandleInformation;
    const size_t entry =
        mode == 0 ? sizeof(kinetra::KN_SYSTEM_HANDLE_ENTRY_EX) : sizeof(kinetra::KN_SYSTEM_HANDLE_ENTRY);
    const size_t seen = kinetra::WalkHandleTable(cls, body, bytes, [](const kinetra::KN_HANDLE_ENTRY&) {
      fuzz::Reached("table entries");
    });
    if (seen * entry > bytes) fuzz::Fail("more entries than the bytes hold");
  } else if (mode == 2) {
    // The text pointer comes as an offset: made absolute for this placement.
    BYTE* record = bytes ? fuzz::GuardCopy(body, bytes) : nullptr;
    if (record && bytes >= sizeof(kinetra::KN_UNICODE_STRING)) {
      ULONG_PTR v;
      memcpy(&v, record + offsetof(kinetra::KN_UNICODE_STRING, Buffer), sizeof v);
      v += ULONG_PTR(record);
      memcpy(record + offsetof(kinetra::KN_UNICODE_STRING, Buffer), &v, sizeof v);
    }
    BOOL cut = FALSE;
    if (kinetra::ReadObjectText(record, bytes, out, cch, &cut)) fuzz::Reached("texts");
    fuzz::RequireTerminated(out, cch, "object text unterminated");
    if (record) fuzz::GuardFree(record);
  } else {
    // A name of that many characters, without terminator, before the page.
    const size_t chars = bytes / sizeof(wchar_t);
    auto* name = chars ? reinterpret_cast<wchar_t*>(fuzz::GuardCopy(body, chars * sizeof(wchar_t))) : nullptr;
    kinetra::KN_NAMING_CONTEXT ctx = {};
    wcscpy(ctx.drives[2], L"\\Device\\HarddiskVolume1");
    const kinetra::KN_HANDLE_FACTS facts = {};
    for (const wchar_t* type : kTypes) {
      BOOL dos;
      kinetra::BuildHandleDisplayName(type, name ? name : L"", name ? chars : 0, ctx, facts, out, cch, &dos);
      fuzz::RequireTerminated(out, cch, "display name unterminated");
    }
    if (name) fuzz::GuardFree(name);
  }
  fuzz::GuardFree(out);
}

const fuzz::Target kTarget = {"handles", 4096, nullptr, nullptr, Seeds, nullptr, Run};
fuzz::Registration registration(&kTarget);

}  // namespace
