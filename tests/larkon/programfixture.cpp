#include "tests/larkon/programfixture.h"

#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "tests/common/testutil.h"

namespace larkon_test {

void ProgramFixture::SetUpProgram(const wchar_t* codeBase, WORD language) {
  // The program's windows, menus and texts are in its library.
  module_ = LoadLibraryExW(testutil::BuildFilePath(L"larkonmain.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module_);
  previousInstance_ = quarl::GetStoredInstance();
  quarl::SetStoredInstance(module_);
  previousCode_ = quarl::GetAppCode();
  code_ = testutil::BitnessName(codeBase);
  quarl::SetAppCode(code_.c_str());
  key_ = L"Software\\Quenby Software\\" + code_;
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  ASSERT_TRUE(regOptions.Init(HKEY_CURRENT_USER, key_.c_str()));
  if (language) ReloadLanguage(language);
}

void ProgramFixture::ReloadLanguage(WORD language) {
  if (HKEY k = larkon::g_langModule.GetKey()) RegCloseKey(k);
  larkon::g_langModule = UIL_LANGMODULE();
  RegDeleteTreeW(HKEY_CURRENT_USER, (key_ + L"\\UILang").c_str());
  larkon::g_langModule.Init(module_, L"Larkspan", code_.c_str(), language);
}

void ProgramFixture::TearDown() {
  quarl::SetCurrentLangID(0);
  if (HKEY k = larkon::g_langModule.GetKey()) RegCloseKey(k);
  larkon::g_langModule = UIL_LANGMODULE();
  if (!key_.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  if (!code_.empty()) quarl::SetAppCode(previousCode_.c_str());
  if (module_) {
    quarl::SetStoredInstance(previousInstance_);
    FreeLibrary(module_);
  }
}

DWORD ProgramFixture::StoredDword(const wchar_t* name, DWORD fallback) {
  DWORD value = fallback, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return fallback;
  return value;
}

}  // namespace larkon_test
