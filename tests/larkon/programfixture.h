// The set-up the main program's tests share: its resources, an option key of the
// test's own and its language module.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace larkon_test {

class ProgramFixture : public testing::Test {
 protected:
  // Loads the program of this bitness as data (the stored instance then serves
  // its dialogs, menus and strings), makes `codeBase` plus the bitness the
  // application code, opens its option key (emptied first) and, unless language
  // is 0, loads the language module in that language.
  void SetUpProgram(const wchar_t* codeBase, WORD language);
  // Starts the language module again in that language (its stored choice gone).
  void ReloadLanguage(WORD language);
  // Everything back as it was: the key deleted, the instance and code restored.
  void TearDown() override;

  // A value of the option key; `fallback` when it is missing.
  DWORD StoredDword(const wchar_t* name, DWORD fallback = 0xBAD);

  HMODULE module_ = nullptr;
  std::wstring code_, key_;

 private:
  HINSTANCE previousInstance_ = nullptr;
  std::wstring previousCode_;
};

}  // namespace larkon_test
