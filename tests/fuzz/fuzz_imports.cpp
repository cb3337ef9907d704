// Target "imports": the import-table reader. An input is an executable file's
// bytes. The reader runs over it twice: as the harness places it (ending right
// before a no-access page), and copied to begin right after one, since an
// address converted below its section reads backwards.
#include <windows.h>

#include <cstring>

#include "kinetra/imports.h"
#include "tests/fuzz/fuzz.h"
#include "tests/kinetra/pebuilder.h"

namespace {

using kinetra::_IMPORTLIST;

void Check(const BYTE* data, size_t size) {
  static _IMPORTLIST list;  // one object, loaded again per input
  if (list.LoadImportImage(data, size)) fuzz::Reached("images read");
  if (list.GetModuleCount()) fuzz::Reached("modules found");
  DWORD total = 0;
  for (DWORD i = 0; i < list.GetModuleCount(); ++i) {
    _IMPORTLIST::_MODULE* m = list.GetModule(i);
    if (!m) fuzz::Fail("module missing below the count");
    wchar_t name[_IMPORTLIST::_MODULE::kNameChars];
    m->GetModuleName(name, sizeof name);
    fuzz::RequireTerminated(name, _IMPORTLIST::_MODULE::kNameChars, "module name unterminated");
    const DWORD count = m->GetImportCount();
    total += count;
    for (DWORD k = 0; k < count; ++k) {
      _IMPORTLIST::_MODULE::_IMPORT* imp = m->GetImportSorted(k);
      if (!imp || !m->GetImport(k)) fuzz::Fail("import missing below the count");
      wchar_t text[_IMPORTLIST::_MODULE::_IMPORT::kUndecoratedChars];
      imp->GetUndecoratedName(text, sizeof text);
      fuzz::RequireTerminated(text, _IMPORTLIST::_MODULE::_IMPORT::kUndecoratedChars, "import name unterminated");
      fuzz::Reached("imports found");
    }
    if (m->GetImportSorted(count)) fuzz::Fail("import past the count");
  }
  if (total > _IMPORTLIST::kMaxImports) fuzz::Fail("more imports than the cap");
}

void Run(const BYTE* data, size_t size) {
  Check(data, size);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t whole = (size + si.dwPageSize) / si.dwPageSize * si.dwPageSize;
  BYTE* front = static_cast<BYTE*>(fuzz::GuardAlloc(whole));
  if (!front) return;
  memcpy(front, data, size);
  Check(front, size);
  fuzz::GuardFree(front);
}

void Fields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  out->push_back({offsetof(IMAGE_DOS_HEADER, e_lfanew), 4});
  const size_t nt = size_t(fuzz::Peek(data, size, offsetof(IMAGE_DOS_HEADER, e_lfanew), 4));
  if (nt > size) return;
  const size_t file = nt + sizeof(DWORD);
  out->push_back({file + offsetof(IMAGE_FILE_HEADER, Machine), 2});
  out->push_back({file + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 2});
  out->push_back({file + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 2});
  const size_t opt = file + sizeof(IMAGE_FILE_HEADER);
  const bool wide = fuzz::Peek(data, size, opt, 2) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  const size_t dirs = opt + (wide ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                  : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
  out->push_back({opt + (wide ? offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes)
                              : offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)), 4});
  out->push_back({dirs + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY), 4});
  out->push_back({dirs + IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY), 4});
  const size_t sections = opt + size_t(fuzz::Peek(data, size, file + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 2));
  for (size_t i = 0; i < 2; ++i) {
    const size_t s = sections + i * sizeof(IMAGE_SECTION_HEADER);
    out->push_back({s + offsetof(IMAGE_SECTION_HEADER, VirtualAddress), 4});
    out->push_back({s + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), 4});
    out->push_back({s + offsetof(IMAGE_SECTION_HEADER, PointerToRawData), 4});
  }
  // The first descriptors and thunks of the builder's layout.
  const size_t idata = testutil::kFileAlign + testutil::kTextRaw;
  for (size_t at = idata; at < idata + 96 && at + 4 <= size; at += 4) out->push_back({at, 4});
}

void Seeds(std::vector<fuzz::Bytes>* out) {
  for (bool wide : {false, true}) {
    testutil::PESPEC spec;
    spec.wide = wide;
    testutil::PEMODULE a;
    a.dll = "KERNEL32.dll";
    a.imports = {{"?Foo@Bar@@QAEHH@Z"}, {"", 17}, {"GetProcAddress"}};
    testutil::PEMODULE b;
    b.dll = "late.dll";
    b.delay = true;
    b.imports = {{"Late"}, {"", 4}};
    testutil::PEMODULE c;
    c.dll = "bound.dll";
    c.firstThunkOnly = true;
    c.imports = {{"x"}};
    spec.modules = {a, b, c};
    out->push_back(testutil::BuildPE(spec).bytes);
  }
}

const fuzz::Target kTarget = {"imports", 8192, nullptr, nullptr, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
