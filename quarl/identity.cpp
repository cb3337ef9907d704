// Application identity: the texts and numbers a program registers at start,
// the long version string, the stored module handles and PostInit.
#include <windows.h>
#include <commctrl.h>

#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"

namespace quarl {

QUARL_API wchar_t wcAppNameFull[256];
QUARL_API wchar_t wcAppName[256];
QUARL_API wchar_t wcAppCode[64];
QUARL_API wchar_t wcAppVersion[64];
QUARL_API int nAppVersion;
QUARL_API wchar_t wcBuildDate[64];
QUARL_API wchar_t wcBuildTime[64];
QUARL_API int nBuildNumber;
QUARL_API wchar_t wcFullVersionStr[256];

QUARL_API HINSTANCE hAppInstance;
QUARL_API HINSTANCE hInstQUARLDll;
QUARL_API HFONT hFontBold;
QUARL_API HFONT hFontNormal;
QUARL_API HFONT hFontUnderline;

BOOL SetAppNameFull(const wchar_t* text) { return CopyW(wcAppNameFull, 256, text); }
BOOL SetAppName(const wchar_t* text) { return CopyW(wcAppName, 256, text); }
BOOL SetAppCode(const wchar_t* text) { return CopyW(wcAppCode, 64, text); }
BOOL SetAppVersion(const wchar_t* text) { return CopyW(wcAppVersion, 64, text); }
BOOL SetAppVersionInt(int number) {
  nAppVersion = number;
  return TRUE;
}

BOOL SetAppInfo(const wchar_t* fullName, const wchar_t* name, const wchar_t* version,
                int versionNumber, const wchar_t* code) {
  SetAppNameFull(fullName);
  SetAppName(name);
  SetAppCode(code);
  SetAppVersion(version);
  SetAppVersionInt(versionNumber);
  SetAppCode(code);
  return TRUE;
}

const wchar_t* GetAppNameFull() { return wcAppNameFull; }
const wchar_t* GetAppName() { return wcAppName; }
const wchar_t* GetAppCode() { return wcAppCode; }
const wchar_t* GetAppVersion() { return wcAppVersion; }
int GetAppVersionInt() { return nAppVersion; }

static void Widen(wchar_t* dst, size_t cch, const char* src) {
  // The compiler's date and time are plain ASCII; widening byte by byte is exact.
  size_t i = 0;
  if (src)
    for (; src[i] && i + 1 < cch; ++i) dst[i] = wchar_t(static_cast<unsigned char>(src[i]));
  dst[i] = 0;
}

BOOL SetBuildInfo(const char* date, const char* time, int buildNumber) {
  Widen(wcBuildDate, 64, date);
  Widen(wcBuildTime, 64, time);
  nBuildNumber = buildNumber;
  return TRUE;
}

const wchar_t* GetArchitectureText() { return sizeof(void*) == 8 ? L"x64" : L"x86"; }

static int ParseInt(const wchar_t*& p) {
  while (*p == L' ') ++p;
  bool neg = *p == L'-';
  if (neg) ++p;
  int v = 0;
  while (*p >= L'0' && *p <= L'9') v = v * 10 + (*p++ - L'0');
  return neg ? -v : v;
}

const wchar_t* GetFullVersionStr() {
  static const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                           L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  const wchar_t* p = wcBuildDate;
  while (*p == L' ') ++p;
  wchar_t monthText[64];
  size_t n = 0;
  while (*p && *p != L' ' && n < 63) monthText[n++] = *p++;
  monthText[n] = 0;
  while (*p && *p != L' ') ++p;
  int day = ParseInt(p);
  int year = ParseInt(p);
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (lstrcmpW(monthText, kMonths[i]) == 0) month = i + 1;
  FormatW(wcFullVersionStr, 256, L"Version %s (%s_%s.%i:%.2i%.2i%.2i_%i)", wcAppVersion, wcAppCode,
          GetArchitectureText(), nAppVersion, year & 15, month, day, nBuildNumber);
  return wcFullVersionStr;
}

BOOL SetStoredInstance(HINSTANCE module) {
  hAppInstance = module;
  return TRUE;
}
HINSTANCE GetStoredInstance() { return hAppInstance; }
HINSTANCE GetQUARLInstance() { return hInstQUARLDll; }

BOOL PostInit() {
  wchar_t path[512];
  FormatW(path, 512, L"Software\\Quenby Software\\%s", wcAppCode);
  // A key that cannot be opened leaves the option store empty: reads give their
  // defaults and writes fail quietly.
  regOptions.Init(HKEY_CURRENT_USER, path);
  CreateAppMutex();
  INITCOMMONCONTROLSEX icc = {sizeof icc, 0xFFFF};
  InitCommonControlsEx(&icc);
  return TRUE;
}

}  // namespace quarl
