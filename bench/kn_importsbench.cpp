// The import-table reader: one module of 3,000 imports walked in sorted order,
// as the Imports page asks for it (entry by entry), against a sort of the whole
// table for every entry asked (timed over the first entries and scaled up); and
// a crafted 2 MB file whose descriptors all share one table of 250,000
// ordinals, which the reader's caps end. Prints one "name: value" line per
// figure.
//
//   kn_importsbench64.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "kinetra/imports.h"
#include "tests/kinetra/pebuilder.h"

namespace {

using kinetra::_IMPORTLIST;
using bench::NowMs;

constexpr DWORD kImports = 3000;
constexpr DWORD kPerCallEntries = 30;  // entries timed with a sort per call

std::vector<BYTE> ThreeThousand() {
  testutil::PESPEC spec;
  spec.wide = sizeof(void*) == 8;
  testutil::PEMODULE m;
  m.dll = "big.dll";
  // Names in no order the sort could profit from.
  for (DWORD i = 0; i < kImports; ++i) m.imports.push_back({"Fn" + std::to_string((i * 7919u) % 100003u)});
  spec.modules.push_back(m);
  return testutil::BuildPE(spec).bytes;
}

std::vector<BYTE> Bomb() {
  testutil::PESPEC spec;
  spec.wide = sizeof(void*) == 8;
  testutil::PEMODULE m;
  m.dll = "bomb.dll";
  m.imports.push_back({"", 1});
  spec.modules.push_back(m);
  testutil::PEIMAGE img = testutil::BuildPE(spec);
  const size_t thunkSize = spec.wide ? 8 : 4;
  const DWORD nameRva = img.Get<DWORD>(img.importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name));
  const size_t descs = img.bytes.size(), count = 50000;
  const size_t thunks = descs + count * sizeof(IMAGE_IMPORT_DESCRIPTOR), entries = 250000;
  img.bytes.resize(thunks + entries * thunkSize);
  for (size_t i = 0; i < count; ++i) {
    IMAGE_IMPORT_DESCRIPTOR d = {};
    d.OriginalFirstThunk = DWORD(img.idataRva + thunks - img.idata);
    d.Name = nameRva;
    img.Put(descs + i * sizeof d, d);
  }
  for (size_t i = 0; i < entries; ++i) {
    const ULONGLONG v = (spec.wide ? IMAGE_ORDINAL_FLAG64 : ULONGLONG(IMAGE_ORDINAL_FLAG32)) | 5;
    memcpy(img.bytes.data() + thunks + i * thunkSize, &v, thunkSize);
  }
  img.Put<DWORD>(img.sections + sizeof(IMAGE_SECTION_HEADER) + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData),
                 DWORD(img.bytes.size() - img.idata));
  img.Put<DWORD>(img.importDirEntry, DWORD(img.idataRva + descs - img.idata));
  return img.bytes;
}

}  // namespace

int wmain() {
  const std::vector<BYTE> file = ThreeThousand();
  _IMPORTLIST list;
  double t0 = NowMs();
  if (!list.LoadImportImage(file.data(), file.size()) || list.GetModuleCount() != 1) {
    printf("error: the crafted file was not read\n");
    return 1;
  }
  printf("load 3000 imports ms: %.1f\n", NowMs() - t0);
  _IMPORTLIST::_MODULE* m = list.GetModule(0);

  // What the page did before: every entry asked sorted a copy of the table.
  t0 = NowMs();
  for (DWORD i = 0; i < kPerCallEntries; ++i) {
    std::vector<_IMPORTLIST::_MODULE::_IMPORT*> copy;
    for (DWORD k = 0; k < m->GetImportCount(); ++k) copy.push_back(m->GetImport(k));
    std::sort(copy.begin(), copy.end(), [](auto a, auto b) { return _IMPORTLIST::_MODULE::_IMPORT::AlphaCompare(a, b) < 0; });
  }
  const double perCall = (NowMs() - t0) / kPerCallEntries;
  printf("sort per entry asked, one entry ms: %.1f\n", perCall);
  printf("sort per entry asked, 3000 entries s (scaled): %.1f\n", perCall * kImports / 1000.0);

  t0 = NowMs();
  wchar_t text[512];
  for (DWORD i = 0; i < kImports; ++i) m->GetImportSorted(i)->GetUndecoratedName(text, sizeof text);
  printf("sorted once, 3000 entries ms: %.1f\n", NowMs() - t0);

  const std::vector<BYTE> bomb = Bomb();
  const ULONGLONG before = bench::CommittedPrivate();
  t0 = NowMs();
  _IMPORTLIST bombed;
  const BOOL ok = bombed.LoadImportImage(bomb.data(), bomb.size());
  const double spent = NowMs() - t0;
  DWORD total = 0;
  for (DWORD i = 0; i < bombed.GetModuleCount(); ++i) total += bombed.GetModule(i)->GetImportCount();
  printf("crafted file bytes: %lu\n", (unsigned long)bomb.size());
  printf("crafted file result: %s (error %lu)\n", ok ? "TRUE" : "FALSE", GetLastError());
  printf("crafted file ms: %.1f\n", spent);
  printf("crafted file imports kept: %lu (cap %lu)\n", total, _IMPORTLIST::kMaxImports);
  printf("crafted file memory MB: %.1f\n", double(bench::CommittedPrivate() - before) / (1 << 20));
  return 0;
}
