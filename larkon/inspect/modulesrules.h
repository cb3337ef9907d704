// What the Modules page shows of the module records the system gives, and when
// its details change, without windows.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

namespace larkon {

// A record's texts: both names bounded by their arrays (the system's records
// are foreign bytes), and the load address and size in full width.
struct MODULEROW {
  wchar_t file[MAX_MODULE_NAME32 + 1];
  wchar_t path[MAX_PATH];
  wchar_t base[24];
  wchar_t size[24];
};
void FormatModuleRow(const MODULEENTRY32W& entry, MODULEROW* row);

// The details under the list. shown: the row they show, -1 for none (the
// prompt). A row's texts that change while it is selected are shown again by
// forgetting which row is shown (kDetailsStale).
constexpr int kDetailsNone = -1;
constexpr int kDetailsStale = -2;
enum class DETAILSCHANGE { Keep, Prompt, Show };
DETAILSCHANGE ChooseDetails(int selected, int shown);

}  // namespace larkon
