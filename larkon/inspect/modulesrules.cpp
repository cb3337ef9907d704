#include "larkon/inspect/modulesrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

void FormatModuleRow(const MODULEENTRY32W& e, MODULEROW* row) {
  quarl::CopyNW(row->file, MAX_MODULE_NAME32 + 1, e.szModule, MAX_MODULE_NAME32 + 1);
  quarl::CopyNW(row->path, MAX_PATH, e.szExePath, MAX_PATH);
  quarl::FormatW(row->base, 24, L"0x%.16llX", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(e.modBaseAddr)));
  quarl::FormatW(row->size, 24, L"0x%.16llX", static_cast<unsigned long long>(e.modBaseSize));
}

DETAILSCHANGE ChooseDetails(int selected, int shown) {
  if (selected < 0) return shown == kDetailsNone ? DETAILSCHANGE::Keep : DETAILSCHANGE::Prompt;
  return selected == shown ? DETAILSCHANGE::Keep : DETAILSCHANGE::Show;
}

}  // namespace larkon
