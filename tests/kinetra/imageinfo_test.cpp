#include "kinetra/imageinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kinetra/taskdata.h"
#include "kinetra/testseams.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/common/versionblock.h"

namespace {

using kinetra::_IMAGEINFO;

std::wstring FixtureName(const wchar_t* letter) {
  return testutil::BuildFileName((std::wstring(L"kn_verfix_") + letter + L".dll").c_str());
}

std::wstring Fixture(const wchar_t* letter) { return testutil::SelfDir() + FixtureName(letter); }

std::wstring LongValue(size_t n) {
  std::wstring s;
  for (size_t i = 0; i < n; ++i) s += wchar_t(L'A' + i % 26);
  return s;
}

// A file of this test's own, deleted again by its destructor.
struct TempFile {
  std::wstring path;
  explicit TempFile(const char* content) {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"lkv", 0, name);
    path = name;
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, content, DWORD(strlen(content)), &written, nullptr);
    CloseHandle(h);
  }
  ~TempFile() { DeleteFileW(path.c_str()); }
};

TEST(ImageInfo, ReadsTheFirstTranslationOnlyAndCutsLongValues) {
  _IMAGEINFO info;
  const std::wstring path = Fixture(L"a");
  ASSERT_TRUE(info.LoadVersionInfo(path.c_str())) << path;
  EXPECT_TRUE(info.IsLoaded());
  EXPECT_EQ(path, info.GetPathNameStr());
  // The German block comes first in the translation table; the English block
  // has every name, the German one lacks company and copyright.
  EXPECT_STREQ(L"Prüfmodul für Versionen", info.GetDescription());
  EXPECT_STREQ(L"", info.GetCompanyNameStr());
  EXPECT_STREQ(L"", info.GetCopyrightStr());
  EXPECT_STREQ(L"pruefung.dll", info.GetOrgFilenameStr());
  EXPECT_STREQ(L"5.6 de", info.GetProductVersionStr());
  EXPECT_STREQ(L"", info.GetCommentsStr());
  EXPECT_EQ(LongValue(255), info.GetProductNameStr());
  EXPECT_STREQ(L"Prüfmodul für Versionen", info.GetDisplayNameStr());

  EXPECT_EQ(0x00010002u, info.GetVersionHigh());
  EXPECT_EQ(0x00030004u, info.GetVersionLow());
}

TEST(ImageInfo, FileVersionWithoutBufferIsTheDescription) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  for (const wchar_t* text : {info.GetFileVersion(), info.GetFileVersionStr(), info.GetFileDescriptionStr()})
    EXPECT_STREQ(L"Prüfmodul für Versionen", text);
  wchar_t buf[64];
  EXPECT_EQ(buf, info.GetFileVersion(buf, sizeof buf));
  EXPECT_STREQ(L"1.2.3.4 de", buf);
}

TEST(ImageInfo, BufferGettersCutToTheByteCapacity) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  struct Case {
    DWORD bytes;
    std::wstring want;
  } cases[] = {
      {20, LongValue(9)},     // ten characters' room: nine and the terminator
      {21, LongValue(9)},     // an odd byte holds no character
      {2, L""},               // room for the terminator only
      {512, LongValue(255)},  // the whole stored value, exactly
  };
  for (const Case& c : cases) {
    wchar_t buf[300];
    wmemset(buf, L'#', 300);
    EXPECT_EQ(buf, info.GetProductName(buf, c.bytes));
    EXPECT_EQ(c.want, buf) << c.bytes;
    EXPECT_EQ(L'#', buf[c.bytes / 2]) << "wrote past the capacity at " << c.bytes;
  }
  wchar_t one = L'#';
  EXPECT_STREQ(L"", info.GetProductName(&one, 1));
  EXPECT_EQ(L'#', one);
  EXPECT_STREQ(L"", info.GetProductName(nullptr, 100));
}

TEST(ImageInfo, EmptyDescriptionShowsTheFileName) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"b").c_str()));
  EXPECT_STREQ(L"", info.GetDescription());
  EXPECT_STREQ(L"Fixture Works", info.GetCompanyNameStr());
  EXPECT_EQ(FixtureName(L"b"), info.GetDisplayNameStr());
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(FixtureName(L"b"), info.GetDisplayName(buf, sizeof buf));
  EXPECT_STREQ(L"7.0.0.1", info.GetFileVersion(buf, sizeof buf));
  EXPECT_EQ(0x00070000u, info.GetVersionHigh());
  EXPECT_EQ(0x00000001u, info.GetVersionLow());
}

TEST(ImageInfo, WithoutTranslationTableTheTextsStayEmpty) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"c").c_str()));
  EXPECT_TRUE(info.IsLoaded());
  EXPECT_STREQ(L"", info.GetDescription());
  EXPECT_EQ(0x00030001u, info.GetVersionHigh());
  EXPECT_EQ(0x00040001u, info.GetVersionLow());
}

TEST(ImageInfo, NoResourceFailsKeepsThePathAndClearsTheLastLoad) {
  TempFile plain("not an image");
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  EXPECT_FALSE(info.LoadVersionInfo(plain.path.c_str()));
  EXPECT_FALSE(info.IsLoaded());
  EXPECT_EQ(plain.path, info.GetPathNameStr());
  EXPECT_STREQ(L"", info.GetDescription());
  EXPECT_STREQ(L"", info.GetProductNameStr());
  EXPECT_EQ(0u, info.GetVersionHigh());
  wchar_t buf[64];
  EXPECT_STREQ(L"", info.GetFileVersion(buf, sizeof buf));
  const std::wstring name = plain.path.substr(plain.path.find_last_of(L'\\') + 1);
  EXPECT_EQ(name, info.GetDisplayNameStr());

  EXPECT_FALSE(info.LoadVersionInfo(L"C:\\no\\such\\file.dll"));
  EXPECT_STREQ(L"file.dll", info.GetDisplayNameStr());
  EXPECT_FALSE(info.LoadVersionInfo(nullptr));
}

TEST(ImageInfo, DeletedObjectAnswersEmpty) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  EXPECT_TRUE(info.Delete());
  EXPECT_FALSE(info.IsClassReady());
  EXPECT_EQ(0, memcmp(&info, "del", 4));
  EXPECT_FALSE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  EXPECT_STREQ(L"", info.GetDescription());
  EXPECT_STREQ(L"", info.GetDisplayNameStr());
  EXPECT_EQ(0u, info.GetVersionHigh());
  FILETIME ft = info.GetFileTimeStamp();
  EXPECT_EQ(0u, ft.dwLowDateTime | ft.dwHighDateTime);
  wchar_t buf[16] = L"stale";
  EXPECT_STREQ(L"", info.GetCompanyName(buf, sizeof buf));
  EXPECT_STREQ(L"", buf);
  EXPECT_TRUE(info.Delete());  // twice is harmless

  EXPECT_TRUE(info.ReInit());
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"b").c_str()));
  EXPECT_STREQ(L"Fixture Works", info.GetCompanyNameStr());
}

// ---- crafted version data -----------------------------------------------------

// A version block of the test's own making, answered by a query seam that points
// wherever the case wants: the reader must stay inside what it read.
struct Crafted {
  static BYTE block[64];
  static DWORD sizeAnswer;
  static int infoCalls;
  static const void* descPtr;
  static UINT descLen;
  static const void* companyPtr;
  static const void* fixedPtr;

  static DWORD WINAPI GetSize(LPCWSTR, LPDWORD handle) {
    *handle = 0;
    return sizeAnswer;
  }
  static BOOL WINAPI GetInfo(LPCWSTR, DWORD, DWORD size, LPVOID data) {
    ++infoCalls;
    memcpy(data, block, size < sizeof block ? size : sizeof block);
    return TRUE;
  }
  // Offsets into the caller's copy are taken from pointers into block.
  static LPVOID Rebase(LPCVOID copy, const void* p) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return const_cast<BYTE*>(static_cast<const BYTE*>(copy) + (b - block));
  }
  static BOOL WINAPI Query(LPCVOID copy, LPCWSTR sub, LPVOID* value, PUINT length) {
    std::wstring s = sub;
    if (s == L"\\") {
      if (!fixedPtr) return FALSE;
      *value = Rebase(copy, fixedPtr);
      *length = sizeof(VS_FIXEDFILEINFO);
    } else if (s == L"\\VarFileInfo\\Translation") {
      *value = Rebase(copy, block);
      *length = 4;
    } else if (s.find(L"FileDescription") != std::wstring::npos) {
      *value = Rebase(copy, descPtr);
      *length = descLen;
    } else if (s.find(L"CompanyName") != std::wstring::npos) {
      *value = const_cast<void*>(companyPtr);
      *length = 4;
    } else {
      return FALSE;
    }
    return TRUE;
  }
};
BYTE Crafted::block[64];
DWORD Crafted::sizeAnswer;
int Crafted::infoCalls;
const void* Crafted::descPtr;
UINT Crafted::descLen;
const void* Crafted::companyPtr;
const void* Crafted::fixedPtr;

class ImageInfoCrafted : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(Crafted::block, 0, sizeof Crafted::block);
    const WORD pair[2] = {0x409, 0x4b0};
    memcpy(Crafted::block, pair, sizeof pair);
    // An unterminated text that runs to the very end of the block.
    memcpy(Crafted::block + 56, L"ABCD", 8);
    Crafted::sizeAnswer = sizeof Crafted::block;
    Crafted::infoCalls = 0;
    Crafted::descPtr = Crafted::block + 56;
    Crafted::descLen = 1000;
    static const wchar_t outside[] = L"OUT";
    Crafted::companyPtr = outside;
    Crafted::fixedPtr = Crafted::block + 40;  // fewer bytes left than the record has
    seams_->versionSize = Crafted::GetSize;
    seams_->versionInfo = Crafted::GetInfo;
    seams_->versionQuery = Crafted::Query;
  }
  kinetra::SeamsGuard seams_;
};

TEST_F(ImageInfoCrafted, ValuesAreReadOnlyInsideTheBlock) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(L"crafted.dll"));
  EXPECT_STREQ(L"ABCD", info.GetDescription());  // length cut to the block's end
  EXPECT_STREQ(L"", info.GetCompanyNameStr());   // a value outside the block is none
  EXPECT_EQ(0u, info.GetVersionHigh());          // a record that would overrun the block
  EXPECT_EQ(0u, info.GetVersionLow());
}

TEST_F(ImageInfoCrafted, AbsurdResourceSizeIsRefused) {
  Crafted::sizeAnswer = 0x7FFFFFF0;
  _IMAGEINFO info;
  EXPECT_FALSE(info.LoadVersionInfo(L"crafted.dll"));
  EXPECT_EQ(0, Crafted::infoCalls);
  EXPECT_STREQ(L"crafted.dll", info.GetPathNameStr());
}

// ---- resources the system's own parser reads ------------------------------------

// A version resource handed over as the system hands over one of an executable
// (a buffer of twice the resource and four bytes) or, in the 16-bit form, of an
// older module (four times the resource less the fixed record), the resource at
// its start. The system's parser reads it, and the library's buffer ends right
// before a no-access page, so a read or write past it faults.
struct Resource {
  static std::vector<BYTE> bytes;
  static DWORD WINAPI GetSize(LPCWSTR, LPDWORD handle) {
    *handle = 0;
    if (bytes.size() > 4 && bytes[4] >= 0x20) return DWORD((bytes.size() - sizeof(VS_FIXEDFILEINFO)) * 4);
    return DWORD(bytes.size() * 2 + 4);
  }
  static BOOL WINAPI GetInfo(LPCWSTR, DWORD, DWORD size, LPVOID data) {
    memcpy(data, bytes.data(), std::min<size_t>(size, bytes.size()));
    return TRUE;
  }
};
std::vector<BYTE> Resource::bytes;

class ImageInfoSystemParser : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_->versionSize = Resource::GetSize;
    seams_->versionInfo = Resource::GetInfo;
    seams_->versionQuery = nullptr;
    seams_->foreignAlloc = testutil::GuardAlloc;
    seams_->foreignFree = testutil::GuardFree;
  }
  kinetra::SeamsGuard seams_;
};

TEST_F(ImageInfoSystemParser, ReadsSoundResourcesOfBothForms) {
  const std::vector<BYTE> forms[] = {
      testutil::VersionResource({testutil::VersionText(L"CompanyName", L"Quenby Software"),
                                 testutil::VersionText(L"FileDescription", L"Probe")}),
      testutil::VersionResource16({testutil::VersionText16("CompanyName", "Quenby Software"),
                                   testutil::VersionText16("FileDescription", "Probe")})};
  for (const std::vector<BYTE>& form : forms) {
    Resource::bytes = form;
    _IMAGEINFO info;
    ASSERT_TRUE(info.LoadVersionInfo(L"probe.exe"));
    EXPECT_STREQ(L"Probe", info.GetDescription());
    EXPECT_STREQ(L"Quenby Software", info.GetCompanyNameStr());
    EXPECT_EQ(0x00020003u, info.GetVersionHigh());
  }
}

// The parser walks a node's children up to the length the node claims and reads
// each child's key: lengths that reach past what was read, or a key without its
// terminator, would have it read past the buffer. Such resources are refused.
TEST_F(ImageInfoSystemParser, RefusesResourcesWhoseLengthsReachPastTheirParts) {
  using testutil::VersionBytes;
  const VersionBytes sound = testutil::VersionResource({testutil::VersionText(L"FileDescription", L"Probe")});
  // Offsets of the nodes in the sound resource: the root, StringFileInfo (after
  // the root's key and fixed record), its table, the text.
  const size_t sfi = 40 + sizeof(VS_FIXEDFILEINFO), table = sfi + 36, text = table + 24;
  auto withWord = [&](size_t at, WORD v) {
    VersionBytes b = sound;
    memcpy(b.data() + at, &v, sizeof v);
    return b;
  };
  struct Case {
    const char* what;
    VersionBytes bytes;
  } cases[] = {
      // Found by the fuzzing harness: a root of 272 bytes in a resource of 16.
      {"root longer than the resource",
       {0x10, 0x01, 0x34, 0x00, 0x00, 0x00, 0x56, 0x00, 0x53, 0x00, 0x5f, 0x00, 0x56, 0x00, 0x45, 0x00}},
      {"root longer than the buffer", withWord(0, WORD(sound.size() * 2 + 8))},
      {"StringFileInfo reaching past the root", withWord(sfi, WORD(sound.size() - sfi + 4))},
      {"string table reaching past its parent", withWord(table, 0x4000)},
      {"text reaching past its table", withWord(text, 0x200)},
      {"a node too short for its key", withWord(table, 10)},
      {"the 16-bit form without room for its converted texts", withWord(4, 0x41)},
      {"neither form (fifth byte above 0x7F)", withWord(4, 0x80)},
  };
  // The 16-bit form: a text without its terminator in its node, a root too
  // short for the parser's reckoning of its conversion space.
  VersionBytes narrow = testutil::VersionResource16({testutil::VersionText16("FileDescription", "Probe")});
  VersionBytes unterminated = narrow;
  const size_t probe = size_t(std::search(unterminated.begin(), unterminated.end(), "Probe", "Probe" + 5) -
                              unterminated.begin());
  memset(unterminated.data() + probe, 'x', unterminated.size() - probe);
  VersionBytes shortRoot = testutil::VersionResource16({});
  WORD rootLength = 68;  // 3 * 68 < 4 * 52
  memcpy(shortRoot.data(), &rootLength, 2);
  const Case narrowCases[] = {{"16-bit text running to the end", unterminated}, {"16-bit root too short", shortRoot}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(narrowCases), std::end(narrowCases));
  for (const Case& c : all) {
    Resource::bytes = c.bytes;
    _IMAGEINFO info;
    SetLastError(0);
    EXPECT_FALSE(info.LoadVersionInfo(L"crafted.exe")) << c.what;
    EXPECT_EQ(DWORD(ERROR_INVALID_DATA), GetLastError()) << c.what;
    EXPECT_STREQ(L"", info.GetDescription()) << c.what;
  }
}

// The refusal must not take real files' resources: every one the system's own
// folder has is read.
TEST(ImageInfo, ReadsTheVersionOfEverySystemFile) {
  wchar_t dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(dir, MAX_PATH), 0u);
  std::vector<std::wstring> files;
  for (const wchar_t* pattern : {L"\\*.dll", L"\\*.exe"}) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((std::wstring(dir) + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) continue;
    do files.push_back(std::wstring(dir) + L"\\" + fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  files.push_back(Fixture(L"a"));
  files.push_back(Fixture(L"b"));
  files.push_back(Fixture(L"c"));
  int read = 0;
  for (const std::wstring& f : files) {
    DWORD handle;
    if (GetFileVersionInfoSizeW(f.c_str(), &handle) == 0) continue;
    _IMAGEINFO info;
    EXPECT_TRUE(info.LoadVersionInfo(f.c_str())) << std::string(f.begin(), f.end());
    ++read;
  }
  EXPECT_GT(read, 10);
}

// ---- the lock across a reload -------------------------------------------------

// Holds every load inside the version interface until released, counting them.
struct Gate {
  static HANDLE inside;
  static HANDLE go;
  static volatile LONG entered;
  static volatile LONG holding;  // a load is inside, held
  static BOOL WINAPI GetInfo(LPCWSTR path, DWORD handle, DWORD size, LPVOID data) {
    InterlockedIncrement(&entered);
    InterlockedExchange(&holding, 1);
    SetEvent(inside);
    WaitForSingleObject(go, 30000);
    InterlockedExchange(&holding, 0);
    return GetFileVersionInfoW(path, handle, size, data);
  }
};
HANDLE Gate::inside;
HANDLE Gate::go;
volatile LONG Gate::entered;
volatile LONG Gate::holding;

struct Reader {
  _IMAGEINFO* info;
  HANDLE calling;  // set just before the getter is called
  wchar_t text[64];
  LONG returnedWhileHeld;
};

DWORD WINAPI ReadCompany(void* p) {
  Reader* r = static_cast<Reader*>(p);
  SetEvent(r->calling);
  r->info->GetCompanyName(r->text, sizeof r->text);
  r->returnedWhileHeld = Gate::holding;
  return 0;
}

struct LoadJob {
  _IMAGEINFO* info;
  const wchar_t* letter;
  HANDLE calling;
};

DWORD WINAPI Load(void* p) {
  LoadJob* job = static_cast<LoadJob*>(p);
  if (job->calling) SetEvent(job->calling);
  job->info->LoadVersionInfo(Fixture(job->letter).c_str());
  return 0;
}

// While one load is under way, a second load and a buffer getter both wait for
// it: the load clears the texts under the lock it already holds instead of
// re-creating the lock beneath those who wait for it.
TEST(ImageInfoThreaded, ReloadsAndBufferGettersWaitForARunningLoad) {
  _IMAGEINFO info;
  ASSERT_TRUE(info.LoadVersionInfo(Fixture(L"a").c_str()));
  Gate::inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Gate::go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Gate::entered = 0;
  kinetra::SeamsGuard seams;
  seams->versionInfo = Gate::GetInfo;

  HANDLE readerCalling = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondCalling = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LoadJob first{&info, L"c", nullptr}, second{&info, L"b", secondCalling};
  HANDLE a = CreateThread(nullptr, 0, Load, &first, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Gate::inside, 30000));
  Reader r{&info, readerCalling, L"unread", 0};
  HANDLE reader = CreateThread(nullptr, 0, ReadCompany, &r, 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, Load, &second, 0, nullptr);
  // Both have called by now, or are about to; either would be done within this
  // time if it did not wait for the held load.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(readerCalling, 30000));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(secondCalling, 30000));
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(reader, 200)) << "the getter did not wait for the load";
  EXPECT_EQ(1, Gate::entered) << "two loads ran at once";
  SetEvent(Gate::go);
  for (HANDLE h : {a, reader, b}) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 30000));
  EXPECT_EQ(0, r.returnedWhileHeld) << "the getter returned while a load was under way";
  EXPECT_EQ(2, Gate::entered);
  // The getter ran between the loads or after both; never half-way through one.
  EXPECT_TRUE(std::wstring(r.text) == L"" || std::wstring(r.text) == L"Fixture Works") << r.text;
  EXPECT_STREQ(L"Fixture Works", info.GetCompanyNameStr());
  for (HANDLE h : {a, reader, b, Gate::inside, Gate::go, readerCalling, secondCalling}) CloseHandle(h);
}

// Delete and ReInit take the object's lock like any getter: a getter that waited
// for it finds the object deleted or renewed, never a lock freed beneath it.
struct Renewal {
  _IMAGEINFO* info;
  kinetra::_TASKDATASTATIC* record;
  volatile LONG stop;
  volatile LONG copies;
};

DWORD WINAPI CopyAway(void* p) {
  auto* r = static_cast<Renewal*>(p);
  wchar_t buf[64];
  while (!r->stop) {
    r->info->GetCompanyName(buf, sizeof buf);
    r->info->GetDisplayName(buf, sizeof buf);
    r->record->GetImageInfo()->GetCompanyName(buf, sizeof buf);
    InterlockedIncrement(&r->copies);
  }
  return 0;
}

TEST(ImageInfoThreaded, DeleteAndReInitWhileGettersCopy) {
  _IMAGEINFO info;
  kinetra::_TASKDATASTATIC record;
  Renewal r{&info, &record, 0, 0};
  HANDLE readers[2];
  for (HANDLE& h : readers) h = CreateThread(nullptr, 0, CopyAway, &r, 0, nullptr);
  // The renewals go on until the readers have copied while they ran: on a busy
  // machine the readers may not get the processor before 20,000 are done.
  for (int i = 0; (i < 20000 || r.copies < 100) && i < 20000000; ++i) {
    if (i % 3 == 0) {
      info.Delete();
      info.Init();
    } else {
      info.ReInit();
    }
    record.ReInit();
  }
  r.stop = 1;
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForMultipleObjects(2, readers, TRUE, 30000));
  for (HANDLE h : readers) CloseHandle(h);
  EXPECT_GT(r.copies, 0);
  EXPECT_TRUE(info.IsClassReady());
}

}  // namespace
