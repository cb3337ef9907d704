#include "larkon/shell/icontable.h"

#include "quarl/appinfo.h"
#include "quarl/base/once.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

const UINT kIconIds[] = {
    IDI_LARKON,   IDI_RUN,        IDI_TOPMOST,  IDI_PAGE_OUT,   IDI_PAUSE,      IDI_CLOSE_WINDOW, IDI_FRONT,
    IDI_FOLDER,   IDI_TERMINATE,  IDI_RESTART,  IDI_PROPERTIES, IDI_LOADSENTRY, IDI_HEAPSENTRY,   IDI_OPTIONS,
    IDI_WEB,      IDI_HELP,       IDI_CPU,      IDI_MEMORY,     IDI_PRIORITY,   IDI_USER,         IDI_GRAPH,
    IDI_INFO,     IDI_NOTES,      IDI_CLOCK,    IDI_PROCESSES,  IDI_LIMITED,
};
constexpr int kIcons = sizeof kIconIds / sizeof kIconIds[0];

HICON g_small[kIcons];
HICON g_large[kIcons];
volatile LONG g_loaded;

HICON Load(HINSTANCE module, UINT id, int size) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

}  // namespace

void LoadIconTable() {
  quarl::RunOnce(&g_loaded, [] {
    HINSTANCE module = quarl::GetStoredInstance();
    for (int i = 0; i < kIcons; ++i) {
      g_small[i] = Load(module, kIconIds[i], 16);
      g_large[i] = Load(module, kIconIds[i], 32);
    }
  });
}

HICON TableIcon(UINT id, BOOL large) {
  LoadIconTable();
  for (int i = 0; i < kIcons; ++i)
    if (kIconIds[i] == id) return large ? g_large[i] : g_small[i];
  return nullptr;
}

}  // namespace larkon
