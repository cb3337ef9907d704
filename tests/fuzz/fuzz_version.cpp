// Target "version": the version-resource reader. An input is a version resource
// as a file holds it. The fake size and read calls hand it over the way the
// system does for an executable (a buffer of twice the resource and four bytes,
// the resource at its start, the "FE2X" mark after the block when there is room)
// or, for an input in the 16-bit form of even length, for an older 16-bit module
// (four times the resource less the fixed record); the system's own
// VerQueryValueW parses it. The library's block comes from the harness and ends
// right before a no-access page.
#include <windows.h>

#include <cstring>
#include <string>

#include "kinetra/imageinfo.h"
#include "kinetra/testseams.h"
#include "tests/common/versionblock.h"
#include "tests/fuzz/fuzz.h"

namespace {

const BYTE* g_in;
size_t g_size;
kinetra::KN_TEST_SEAMS g_saved;

bool OldModule() { return g_size > 4 && g_in[4] >= 0x20 && g_in[4] < 0x80 && g_size % 2 == 0; }

DWORD WINAPI FakeSize(LPCWSTR, LPDWORD handle) {
  if (handle) *handle = 0;
  if (g_size == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  // As the system reckons it, wrapping below the fixed record's size included.
  if (OldModule()) return (DWORD(g_size) - DWORD(sizeof(VS_FIXEDFILEINFO))) * 4;
  return DWORD(g_size * 2 + 4);
}

BOOL WINAPI FakeInfo(LPCWSTR, DWORD, DWORD size, LPVOID data) {
  if (!data || g_size == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  size_t n = g_size < size ? g_size : size;
  memcpy(data, g_in, n);
  if (OldModule()) return TRUE;
  WORD length = 0;
  if (size >= sizeof length) memcpy(&length, data, sizeof length);
  if (size >= DWORD(length) + 4) memcpy(static_cast<BYTE*>(data) + length, "FE2X", 4);
  return TRUE;
}

void SetUp() {
  g_saved = *kinetra::GetTestSeams();
  kinetra::GetTestSeams()->versionSize = FakeSize;
  kinetra::GetTestSeams()->versionInfo = FakeInfo;
  kinetra::GetTestSeams()->versionQuery = nullptr;  // the system's parser
  kinetra::GetTestSeams()->foreignAlloc = fuzz::GuardAlloc;
  kinetra::GetTestSeams()->foreignFree = fuzz::GuardFree;
}

void TearDown() { *kinetra::GetTestSeams() = g_saved; }

void Run(const BYTE* data, size_t size) {
  g_in = data;
  g_size = size;
  static kinetra::_IMAGEINFO info;  // large; one object, loaded again per input
  if (info.LoadVersionInfo(L"C:\\fuzz\\probe.exe")) fuzz::Reached("blocks read");
  if (info.GetDescription()[0]) fuzz::Reached("descriptions found");
  if (info.GetVersionHigh()) fuzz::Reached("fixed records found");
  const wchar_t* texts[] = {info.GetPathNameStr(),      info.GetCommentsStr(),      info.GetCompanyNameStr(),
                            info.GetCopyrightStr(),     info.GetOrgFilenameStr(),   info.GetProductNameStr(),
                            info.GetProductVersionStr(), info.GetDescription(),     info.GetDisplayNameStr()};
  for (const wchar_t* t : texts) fuzz::RequireTerminated(t, kinetra::_IMAGEINFO::kPathChars, "text unterminated");

  // The buffer getters into buffers of a size that varies with the input (odd
  // byte counts too), ending at a no-access page.
  const DWORD bytes = DWORD(1 + size % 97);
  void* buf = fuzz::GuardAlloc(bytes);
  wchar_t* exact = static_cast<wchar_t*>(buf);
  using Getter = const wchar_t* (kinetra::_IMAGEINFO::*)(wchar_t*, DWORD);
  const Getter getters[] = {&kinetra::_IMAGEINFO::GetComments,        &kinetra::_IMAGEINFO::GetCompanyName,
                            &kinetra::_IMAGEINFO::GetCopyright,       &kinetra::_IMAGEINFO::GetFileDescription,
                            &kinetra::_IMAGEINFO::GetFileVersion,     &kinetra::_IMAGEINFO::GetOrgFilename,
                            &kinetra::_IMAGEINFO::GetPathName,        &kinetra::_IMAGEINFO::GetProductName,
                            &kinetra::_IMAGEINFO::GetProductVersion,  &kinetra::_IMAGEINFO::GetDisplayName};
  for (Getter g : getters) {
    (info.*g)(exact, bytes);
    if (bytes >= sizeof(wchar_t)) fuzz::RequireTerminated(exact, bytes / sizeof(wchar_t), "copied text unterminated");
  }
  fuzz::GuardFree(buf);
  info.GetVersionHigh();
  info.GetTimeStamp();
}

// Node headers of the block: length, value length and type of each node the
// system's walk would reach.
void Fields(const BYTE* data, size_t size, std::vector<fuzz::Field>* out) {
  size_t at = 0;
  for (int n = 0; n < 64 && at + 6 <= size; ++n) {
    out->push_back({at, 2});
    out->push_back({at + 2, 2});
    out->push_back({at + 4, 2});
    // The next node: the first child (after key and value), else the next sibling.
    size_t key = at + 6;
    while (key + 1 < size && (data[key] || data[key + 1])) key += 2;
    size_t next = (key + 2 + 3) & ~size_t(3);
    if (n % 3 == 2) next = at + ((fuzz::Peek(data, size, at, 2) + 3) & ~size_t(3));
    if (next <= at) break;
    at = next;
  }
}

// ---- crafted blocks ------------------------------------------------------------

using testutil::VersionNode;
using testutil::VersionResource;
using testutil::VersionText;

void Seeds(std::vector<fuzz::Bytes>* out) {
  std::vector<fuzz::Bytes> usual = {VersionText(L"CompanyName", L"Quenby Software"),
                                    VersionText(L"FileDescription", L"Probe"),
                                    VersionText(L"FileVersion", L"2.3.4.5"),
                                    VersionText(L"LegalCopyright", L"(c) nobody"),
                                    VersionText(L"OriginalFilename", L"probe.exe"),
                                    VersionText(L"ProductName", L"Probe"),
                                    VersionText(L"ProductVersion", L"2.3")};
  out->push_back(VersionResource(usual));
  out->push_back(VersionResource(usual, L"040704b0"));
  out->push_back(VersionResource({}, L"040904b0", false));
  fuzz::Bytes old16 = testutil::VersionResource16({testutil::VersionText16("CompanyName", "Quenby Software"),
                                                  testutil::VersionText16("FileDescription", "Probe")});
  if (old16.size() % 2) old16.push_back(0);
  out->push_back(old16);
  // A description longer than the field it is copied into.
  std::wstring longText(400, L'x');
  out->push_back(VersionResource({VersionText(L"FileDescription", longText.c_str())}));
  // The string table last and its last text unterminated, running to the end
  // of the block: the translation table first.
  {
    WORD translation[2] = {0x0409, 0x04b0};
    fuzz::Bytes var = VersionNode(L"Translation", translation, sizeof translation, 0, {});
    fuzz::Bytes vfi = VersionNode(L"VarFileInfo", nullptr, 0, 1, {var});
    fuzz::Bytes text = VersionNode(L"FileDescription", L"Edge", 4, 1, {});
    fuzz::Bytes table = VersionNode(L"040904b0", nullptr, 0, 1, {text});
    fuzz::Bytes sfi = VersionNode(L"StringFileInfo", nullptr, 0, 1, {table});
    fuzz::Bytes b = VersionNode(L"VS_VERSION_INFO", nullptr, 0, 0, {vfi, sfi});
    out->push_back(b);
  }
  // A value length beyond the block.
  {
    fuzz::Bytes b = VersionResource({VersionText(L"FileDescription", L"Probe")});
    out->push_back(b);
    const wchar_t* key = L"FileDescription";
    for (size_t at = 0; at + 32 < b.size(); at += 2) {
      if (memcmp(b.data() + at, key, wcslen(key) * sizeof(wchar_t)) == 0) {
        WORD huge = 0x7FFF;
        memcpy(b.data() + at - 4, &huge, 2);
        out->push_back(b);
        break;
      }
    }
  }
  // A root that claims more than it holds.
  {
    fuzz::Bytes b = VersionResource(usual);
    WORD more = WORD(b.size() + 16);
    memcpy(b.data(), &more, 2);
    out->push_back(b);
  }
}

const fuzz::Target kTarget = {"version", 8192, SetUp, TearDown, Seeds, Fields, Run};
const fuzz::Registration kRegistered(&kTarget);

}  // namespace
