// Instance mutexes (the product, running, open-request and exit-request
// mutexes named from the identity) and the elevated relaunch, which cycles them.
#include <windows.h>
#include <shellapi.h>

#include "quarl/appinfo.h"
#include "quarl/base/namedmutex.h"
#include "quarl/base/seam.h"
#include "quarl/base/strfmt.h"
#include "quarl/quarl_seams.h"

namespace quarl {

QUARL_API HANDLE hAppMutex;
QUARL_API BOOL bSecondCopyRunning;

// Never closed before the process ends; kept so that it is not a leak to a checker.
static HANDLE g_productMutex;

static base::Seam<PFN_ShellExecuteW> g_shellExecute{::ShellExecuteW};

BOOL CreateAppMutex() {
  wchar_t name[320];
  FormatW(name, 320, L"Quenby %s Running", wcAppName);
  HANDLE product = base::CreateNamedMutex(name, TRUE, nullptr);
  if (product) {
    if (g_productMutex) CloseHandle(g_productMutex);
    g_productMutex = product;
  }
  FormatW(name, 320, L"Quenby.%s/running", wcAppCode);
  hAppMutex = base::CreateNamedMutex(name, TRUE, &bSecondCopyRunning);
  return hAppMutex != nullptr;
}

BOOL IsPreviousCopyRunning() { return bSecondCopyRunning; }

BOOL DeleteAppMutex() {
  BOOL ok = CloseHandle(hAppMutex);
  hAppMutex = nullptr;
  return ok;
}

static void RequestMutexName(wchar_t* name, size_t cch, const wchar_t* kind) {
  FormatW(name, cch, L"Quenby %s/%s", wcAppCode, kind);
}

static HANDLE CreateRequestMutex(const wchar_t* kind) {
  wchar_t name[128];
  RequestMutexName(name, 128, kind);
  return base::CreateNamedMutex(name, TRUE, nullptr);
}

// An outside tool that runs elevated creates the exit request with rights we
// cannot open: it counts as present all the same.
static BOOL IsRequestMutexPresent(const wchar_t* kind) {
  wchar_t name[128];
  RequestMutexName(name, 128, kind);
  return base::NamedMutexExists(name);
}

HANDLE CreateOpenMutex() { return CreateRequestMutex(L"open"); }
HANDLE CreateExitMutex() { return CreateRequestMutex(L"exit"); }
BOOL IsOpenMutexPresent() { return IsRequestMutexPresent(L"open"); }
BOOL IsExitMutexPresent() { return IsRequestMutexPresent(L"exit"); }

PFN_ShellExecuteW SetShellExecuteHook(PFN_ShellExecuteW fn) { return g_shellExecute.Set(fn); }

BOOL LaunchElevatedInstance() {
  DeleteAppMutex();
  wchar_t path[512] = L"";
  GetModuleFileNameW(nullptr, path, 512);
  path[511] = 0;
  HINSTANCE r = (*g_shellExecute)(nullptr, L"runas", path, nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) > 32) return TRUE;
  CreateAppMutex();
  return FALSE;
}

}  // namespace quarl
