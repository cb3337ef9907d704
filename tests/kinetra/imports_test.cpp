#include "kinetra/imports.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/pebuilder.h"

namespace {

using kinetra::_IMPORTLIST;
using testutil::BuildPE;
using testutil::PEIMAGE;
using testutil::PEMODULE;
using testutil::PESPEC;

struct SEENMODULE {
  std::wstring name;
  bool delay;
  std::vector<std::wstring> decorated;  // file order
};

std::wstring ModuleName(_IMPORTLIST::_MODULE* m) {
  wchar_t buf[512];
  m->GetModuleName(buf, sizeof buf);
  return buf;
}

std::vector<SEENMODULE> Seen(const _IMPORTLIST& list) {
  std::vector<SEENMODULE> out;
  for (DWORD i = 0; i < list.GetModuleCount(); ++i) {
    _IMPORTLIST::_MODULE* m = list.GetModule(i);
    SEENMODULE s{ModuleName(m), m->IsDelayLoaded() != FALSE, {}};
    for (DWORD k = 0; k < m->GetImportCount(); ++k) {
      wchar_t buf[512];
      m->GetImport(k)->GetDecoratedName(buf, sizeof buf);
      s.decorated.push_back(buf);
    }
    out.push_back(s);
  }
  return out;
}

// The image's bytes ending right before a no-access page, or (front) beginning
// right after one: a read past either end faults at once.
struct GUARDED {
  BYTE* data = nullptr;
  void* block = nullptr;
  GUARDED(const std::vector<BYTE>& bytes, bool front) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    const size_t n = bytes.empty() ? 1 : bytes.size();
    const size_t whole = front ? (n + page - 1) / page * page : n;
    block = testutil::GuardAlloc(whole);
    data = static_cast<BYTE*>(block);
    if (data && !bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  }
  ~GUARDED() { testutil::GuardFree(block); }
};

BOOL LoadGuarded(_IMPORTLIST* list, const std::vector<BYTE>& bytes, bool front) {
  BOOL ok;
  DWORD error;
  {
    GUARDED g(bytes, front);
    EXPECT_NE(g.data, nullptr);
    ok = list->LoadImportImage(g.data, bytes.size());
    error = GetLastError();
  }
  SetLastError(error);
  return ok;
}

PEMODULE Module(const char* dll, std::vector<testutil::PEIMPORT> imports, bool delay = false) {
  PEMODULE m;
  m.dll = dll;
  m.imports = std::move(imports);
  m.delay = delay;
  return m;
}

class ImportsByWidth : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Widths, ImportsByWidth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("PE32Plus") : std::string("PE32"); });

TEST_P(ImportsByWidth, CraftedImageReadsModulesNamesOrdinalsAndDelayLoads) {
  PESPEC spec;
  spec.wide = GetParam();
  spec.modules.push_back(Module("ALPHA.dll", {{"?Foo@Bar@@QAEHH@Z"}, {"", 17}, {"plain"}}));
  PEMODULE bound = Module("bound.dll", {{"OnlyFirstThunk"}});
  bound.firstThunkOnly = true;
  spec.modules.push_back(bound);
  spec.modules.push_back(Module("late.dll", {{"LateOne"}, {"", 3}}, true));
  PEIMAGE img = BuildPE(spec);

  _IMPORTLIST list;
  ASSERT_TRUE(LoadGuarded(&list, img.bytes, false));
  std::vector<SEENMODULE> seen = Seen(list);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, L"ALPHA.dll");
  EXPECT_FALSE(seen[0].delay);
  EXPECT_EQ(seen[0].decorated, (std::vector<std::wstring>{L"?Foo@Bar@@QAEHH@Z", L"(Ordinal 17)", L"plain"}));
  EXPECT_EQ(seen[1].name, L"bound.dll");
  EXPECT_EQ(seen[1].decorated, std::vector<std::wstring>{L"OnlyFirstThunk"});
  EXPECT_EQ(seen[2].name, L"late.dll");
  EXPECT_TRUE(seen[2].delay);
  EXPECT_EQ(seen[2].decorated, (std::vector<std::wstring>{L"LateOne", L"(Ordinal 3)"}));

  // The three forms of a decorated name, of an ordinal and of a plain name.
  struct {
    DWORD index;
    const wchar_t* undecorated;
    const wchar_t* function;
  } const forms[] = {{0, L"Bar::Foo(int)", L"Bar::Foo"}, {1, L"(Ordinal 17)", L"(Ordinal 17)"}, {2, L"plain", L"plain"}};
  for (const auto& f : forms) {
    wchar_t buf[512];
    _IMPORTLIST::_MODULE::_IMPORT* imp = list.GetModule(0)->GetImport(f.index);
    ASSERT_NE(imp, nullptr);
    imp->GetUndecoratedName(buf, sizeof buf);
    EXPECT_STREQ(buf, f.undecorated);
    imp->GetFunctionName(buf, sizeof buf);
    EXPECT_STREQ(buf, f.function);
  }
  // The hint is the 16-bit word before the name; ordinals have none.
  EXPECT_EQ(list.GetModule(0)->GetImport(2)->GetHint(), 2u);
  EXPECT_EQ(list.GetModule(0)->GetImport(1)->GetHint(), 0u);
  EXPECT_EQ(list.GetModule(3), nullptr);
  EXPECT_EQ(list.GetModule(0)->GetImport(3), nullptr);
  EXPECT_EQ(list.GetModule(0)->GetImportSorted(3), nullptr);
}

TEST_P(ImportsByWidth, ManyModulesOfManyImportsAreAllKept) {
  PESPEC spec;
  spec.wide = GetParam();
  for (int m = 0; m < 70; ++m) {
    std::vector<testutil::PEIMPORT> imports;
    for (int k = 0; k < 70; ++k) imports.push_back({"fn" + std::to_string(m) + "_" + std::to_string(k)});
    spec.modules.push_back(Module(("mod" + std::to_string(m) + ".dll").c_str(), imports));
  }
  _IMPORTLIST list;
  ASSERT_TRUE(LoadGuarded(&list, BuildPE(spec).bytes, false));
  ASSERT_EQ(list.GetModuleCount(), 70u);
  std::vector<SEENMODULE> seen = Seen(list);
  for (int m = 0; m < 70; ++m) {
    EXPECT_EQ(seen[m].name, L"mod" + std::to_wstring(m) + L".dll");
    ASSERT_EQ(seen[m].decorated.size(), 70u);
    EXPECT_EQ(seen[m].decorated[69], L"fn" + std::to_wstring(m) + L"_69");
  }
}

TEST_P(ImportsByWidth, SortedOrderFollowsTheSystemCollationAndStaysAfterMoreCalls) {
  const char* names[] = {"Zeta", "GetProcAddress", "getenv", "B", "b", "Alpha", "alpha", "abc", "_x", "__iob", "_exit"};
  PESPEC spec;
  spec.wide = GetParam();
  std::vector<testutil::PEIMPORT> imports;
  for (const char* n : names) imports.push_back({n});
  imports.push_back({"", 2});
  spec.modules.push_back(Module("sorted.dll", imports));
  _IMPORTLIST list;
  ASSERT_TRUE(LoadGuarded(&list, BuildPE(spec).bytes, false));
  _IMPORTLIST::_MODULE* m = list.GetModule(0);
  ASSERT_NE(m, nullptr);
  std::vector<std::wstring> sorted;
  for (DWORD i = 0; i < m->GetImportCount(); ++i) {
    wchar_t buf[256];
    m->GetImportSorted(i)->GetFunctionName(buf, sizeof buf);
    sorted.push_back(buf);
  }
  const std::vector<std::wstring> expected = {L"(Ordinal 2)", L"__iob", L"_exit", L"_x",     L"abc",
                                              L"alpha",       L"Alpha", L"b",     L"B",      L"getenv",
                                              L"GetProcAddress", L"Zeta"};
  EXPECT_EQ(sorted, expected);
  // File order is untouched by the sorting.
  wchar_t first[256];
  m->GetImport(0)->GetFunctionName(first, sizeof first);
  EXPECT_STREQ(first, L"Zeta");
}

// A damaged image, against a no-access page after it and before it: no fault, no
// module read from the file's first bytes, and FALSE where reading ended.
struct MALFORMED {
  const char* what;
  void (*damage)(PEIMAGE* img);
  size_t modulesLeft;  // modules read before the damage
};

void SetImportDir(PEIMAGE* img, DWORD rva) { img->Put<DWORD>(img->importDirEntry, rva); }

const MALFORMED kMalformed[] = {
    {"ten bytes", [](PEIMAGE* img) { img->bytes.resize(10); }, 0},
    {"header offset far out", [](PEIMAGE* img) { img->Put<LONG>(offsetof(IMAGE_DOS_HEADER, e_lfanew), LONG(0x80000000)); }, 0},
    {"header offset at the last bytes",
     [](PEIMAGE* img) { img->Put<LONG>(offsetof(IMAGE_DOS_HEADER, e_lfanew), LONG(img->bytes.size() - 2)); }, 0},
    {"section table past the end", [](PEIMAGE* img) { img->bytes.resize(img->sections + 20); }, 0},
    {"directory below the first section", [](PEIMAGE* img) { SetImportDir(img, testutil::kTextRva - 0x100); }, 0},
    {"directory in a section's virtual tail",
     [](PEIMAGE* img) { SetImportDir(img, testutil::kTextRva + testutil::kTextRaw + 0x600); }, 0},
    {"directory at the end of the last section",
     [](PEIMAGE* img) { SetImportDir(img, DWORD(img->idataRva + img->bytes.size() - img->idata)); }, 0},
    {"no terminating descriptor",
     [](PEIMAGE* img) {
       // The only descriptor moved to the file's last bytes.
       IMAGE_IMPORT_DESCRIPTOR d = img->Get<IMAGE_IMPORT_DESCRIPTOR>(img->importDescs);
       const size_t at = img->bytes.size();
       img->bytes.resize(at + sizeof d);
       img->Put(at, d);
       img->Put<DWORD>(img->sections + sizeof(IMAGE_SECTION_HEADER) + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData),
                       DWORD(img->bytes.size() - img->idata));
       SetImportDir(img, DWORD(img->idataRva + at - img->idata));
     },
     1},
    {"module name outside every section",
     [](PEIMAGE* img) { img->Put<DWORD>(img->importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name), 0x00400000); }, 0},
    {"bound table of addresses",
     [](PEIMAGE* img) {
       img->Put<DWORD>(img->importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk), 0);
       const DWORD thunks = img->Get<DWORD>(img->importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, FirstThunk));
       img->Put<DWORD>(img->idata + thunks - img->idataRva, 0x7C801234);
     },
     1},
    {"last name without terminator", [](PEIMAGE* img) { img->bytes.pop_back(); }, 1},
    {"hint in the last two bytes", [](PEIMAGE* img) { img->bytes.resize(img->lastHint + 2); }, 1},
    {"hint cut in half", [](PEIMAGE* img) { img->bytes.resize(img->lastHint + 1); }, 1},
};

TEST_P(ImportsByWidth, MalformedImagesEndTheLoadWithoutReadingPastTheBytes) {
  for (const MALFORMED& c : kMalformed) {
    for (bool front : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (front ? " (guard before)" : " (guard after)"));
      PESPEC spec;
      spec.wide = GetParam();
      spec.modules.push_back(Module("first.dll", {{"One"}, {"Two"}}));
      PEIMAGE img = BuildPE(spec);
      c.damage(&img);
      _IMPORTLIST list;
      EXPECT_FALSE(LoadGuarded(&list, img.bytes, front));
      EXPECT_LE(list.GetModuleCount(), c.modulesLeft);
      for (const SEENMODULE& m : Seen(list)) {
        EXPECT_EQ(m.name, L"first.dll");
        for (const std::wstring& d : m.decorated) EXPECT_NE(d.substr(0, 2), L"MZ");
      }
    }
  }
}

TEST_P(ImportsByWidth, DirectoriesTheHeaderDoesNotListAreNotRead) {
  PESPEC spec;
  spec.wide = GetParam();
  spec.modules.push_back(Module("first.dll", {{"One"}}));
  spec.modules.push_back(Module("late.dll", {{"Late"}}, true));
  {
    // Ten directories: the delay-load entry's bytes are there, but not listed.
    PEIMAGE img = BuildPE(spec);
    img.Put<DWORD>(img.rvaCount, 10);
    _IMPORTLIST list;
    EXPECT_TRUE(LoadGuarded(&list, img.bytes, false));
    ASSERT_EQ(list.GetModuleCount(), 1u);
    EXPECT_FALSE(list.GetModule(0)->IsDelayLoaded());
  }
  {
    // A delay directory of addresses (attribute bit 0 clear) is left out.
    spec.delayAttributes = 0;
    _IMPORTLIST list;
    EXPECT_TRUE(LoadGuarded(&list, BuildPE(spec).bytes, false));
    EXPECT_EQ(list.GetModuleCount(), 1u);
  }
  {
    // Another machine: no modules, and no failure.
    PEIMAGE img = BuildPE(spec);
    img.Put<WORD>(sizeof(IMAGE_DOS_HEADER) + sizeof(DWORD) + offsetof(IMAGE_FILE_HEADER, Machine), 0x01C4);
    _IMPORTLIST list;
    EXPECT_TRUE(LoadGuarded(&list, img.bytes, false));
    EXPECT_EQ(list.GetModuleCount(), 0u);
  }
}

TEST_P(ImportsByWidth, OrdinalTextTakesTheLowSixteenBits) {
  PESPEC spec;
  spec.wide = GetParam();
  spec.modules.push_back(Module("ord.dll", {{"", 17}}));
  PEIMAGE img = BuildPE(spec);
  // Bits between the ordinal and the flag are no part of the number.
  const DWORD thunks = img.Get<DWORD>(img.importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk));
  const size_t at = img.idata + thunks - img.idataRva;
  if (spec.wide)
    img.Put<ULONGLONG>(at, IMAGE_ORDINAL_FLAG64 | 0x7FFFFFFFFFFF0011ull);
  else
    img.Put<DWORD>(at, IMAGE_ORDINAL_FLAG32 | 0x7FFF0011u);
  _IMPORTLIST list;
  ASSERT_TRUE(LoadGuarded(&list, img.bytes, false));
  wchar_t buf[64];
  list.GetModule(0)->GetImport(0)->GetDecoratedName(buf, sizeof buf);
  EXPECT_STREQ(buf, L"(Ordinal 17)");
}

// A 2 MB file whose descriptors all share one table of 250,000 ordinals: the
// cap ends the load long before the 10^10 imports it asks for.
TEST_P(ImportsByWidth, CountsAreCappedForATinyCraftedFile) {
  PESPEC spec;
  spec.wide = GetParam();
  spec.modules.push_back(Module("bomb.dll", {{"", 1}}));
  PEIMAGE img = BuildPE(spec);
  const size_t thunkSize = spec.wide ? 8 : 4;
  const DWORD thunkRva = img.Get<DWORD>(img.importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk));
  const DWORD nameRva = img.Get<DWORD>(img.importDescs + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name));
  // New descriptors and thunks appended behind everything.
  const size_t descs = img.bytes.size();
  const size_t count = 50000;
  const size_t thunks = descs + count * sizeof(IMAGE_IMPORT_DESCRIPTOR);
  const size_t entries = 250000;
  img.bytes.resize(thunks + entries * thunkSize);
  for (size_t i = 0; i < count; ++i) {
    IMAGE_IMPORT_DESCRIPTOR d = {};
    d.OriginalFirstThunk = DWORD(img.idataRva + thunks - img.idata);
    d.Name = nameRva;
    img.Put(descs + i * sizeof d, d);
  }
  for (size_t i = 0; i < entries; ++i) {
    if (spec.wide)
      img.Put<ULONGLONG>(thunks + i * 8, IMAGE_ORDINAL_FLAG64 | 5);
    else
      img.Put<DWORD>(thunks + i * 4, IMAGE_ORDINAL_FLAG32 | 5);
  }
  (void)thunkRva;
  img.Put<DWORD>(img.sections + sizeof(IMAGE_SECTION_HEADER) + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData),
                 DWORD(img.bytes.size() - img.idata));
  SetImportDir(&img, DWORD(img.idataRva + descs - img.idata));
  _IMPORTLIST list;
  EXPECT_FALSE(LoadGuarded(&list, img.bytes, false));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_TOO_LARGE));
  DWORD total = 0;
  for (DWORD i = 0; i < list.GetModuleCount(); ++i) total += list.GetModule(i)->GetImportCount();
  EXPECT_LE(total, DWORD(_IMPORTLIST::kMaxImports));
  EXPECT_GT(total, 0u);
}

// ---- files on disk -------------------------------------------------------------

// The import directory of an image as the system mapped it: an oracle that
// shares no code with the reader (names of name imports, ordinals as text).
std::vector<SEENMODULE> MappedImports(const BYTE* base) {
  std::vector<SEENMODULE> out;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt32 = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const bool wide = nt32->FileHeader.Machine == IMAGE_FILE_MACHINE_AMD64;
  const IMAGE_DATA_DIRECTORY dir =
      wide ? reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt32)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
           : nt32->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return out;
  for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    SEENMODULE m;
    const char* dll = reinterpret_cast<const char*>(base + d->Name);
    m.name.assign(dll, dll + strlen(dll));
    m.delay = false;
    const BYTE* t = base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk);
    for (;; t += wide ? 8 : 4) {
      ULONGLONG v = 0;
      memcpy(&v, t, wide ? 8 : 4);
      if (!v) break;
      const ULONGLONG flag = wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
      if (v & flag) {
        m.decorated.push_back(L"(Ordinal " + std::to_wstring(v & 0xFFFF) + L")");
      } else {
        const char* n = reinterpret_cast<const char*>(base + DWORD(v) + 2);
        m.decorated.push_back(std::wstring(n, n + strlen(n)));
      }
    }
    out.push_back(m);
  }
  return out;
}

void ExpectSameImports(const std::vector<SEENMODULE>& read, const std::vector<SEENMODULE>& oracle) {
  ASSERT_EQ(read.size(), oracle.size());
  ASSERT_GT(read.size(), 0u);
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].name, oracle[i].name);
    EXPECT_EQ(read[i].decorated, oracle[i].decorated) << "module " << i;
  }
}

TEST(ImportsFile, OwnProgramEqualsWhatTheLoaderMapped) {
  _IMPORTLIST list;
  ASSERT_TRUE(list.LoadImportList(testutil::SelfPath().c_str()));
  ExpectSameImports(Seen(list), MappedImports(reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr))));
}

TEST(ImportsFile, OtherBitnessProgramEqualsItsMappedImage) {
  const std::wstring other = testutil::SelfDir() + testutil::OtherBuildFileName(L"kinetra_tests.exe");
  if (GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "the other bitness is not built";
  _IMPORTLIST list;
  ASSERT_TRUE(list.LoadImportList(other.c_str()));
  // The system maps an image of either width as a resource image.
  HMODULE mapped = LoadLibraryExW(other.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(mapped, nullptr) << GetLastError();
  const BYTE* base = reinterpret_cast<const BYTE*>(ULONG_PTR(mapped) & ~ULONG_PTR(3));
  ExpectSameImports(Seen(list), MappedImports(base));
  FreeLibrary(mapped);
}

TEST(ImportsFile, MissingFileFailsWithAnEmptyList) {
  _IMPORTLIST list;
  EXPECT_FALSE(list.LoadImportList((testutil::SelfDir() + L"no such file.exe").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(list.GetModuleCount(), 0u);
}

TEST(ImportsObjects, ReadinessSharesTheImageSignatureAndDeleteMarks) {
  _IMPORTLIST list;
  EXPECT_TRUE(list.IsClassReady());
  list.Delete();
  EXPECT_FALSE(list.IsClassReady());
  EXPECT_EQ(list.GetModuleCount(), 0u);
  EXPECT_EQ(list.GetModule(0), nullptr);
  EXPECT_TRUE(list.Init());
  // A cut copy still copies, and says so.
  _IMPORTLIST::_MODULE::_IMPORT imp;
  imp.SetInfo("LongerThanFive", 0, 0);
  wchar_t buf[5];
  EXPECT_FALSE(imp.GetDecoratedName(buf, sizeof buf));
  EXPECT_STREQ(buf, L"Long");
  EXPECT_TRUE(imp.GetDecoratedName(buf, 0) == FALSE);
}

}  // namespace
