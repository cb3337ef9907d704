#include "larkon/inspect/importsrules.h"

namespace larkon {

std::vector<IMPORTTREEITEM> ImportTreeItems(kinetra::_IMPORTLIST& list) {
  std::vector<IMPORTTREEITEM> items;
  wchar_t text[512];
  for (DWORD m = 0; m < list.GetModuleCount(); ++m) {
    kinetra::_IMPORTLIST::_MODULE* module = list.GetModule(m);
    if (!module) continue;
    module->GetModuleName(text, sizeof text);
    items.push_back({true, module->IsDelayLoaded() ? kImportImageDelayed : kImportImageModule, ImportModuleData(m), text});
    for (DWORD i = 0; i < module->GetImportCount(); ++i) {
      kinetra::_IMPORTLIST::_MODULE::_IMPORT* import = module->GetImportSorted(i);
      if (!import) continue;
      // A cut text is shown as far as it goes.
      import->GetUndecoratedName(text, sizeof text);
      items.push_back({false, kImportImageFunction, ImportFunctionData(i, m), text});
    }
  }
  return items;
}

}  // namespace larkon
