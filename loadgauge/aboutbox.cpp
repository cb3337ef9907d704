#include "loadgauge/aboutbox.h"

#include "heapgauge/monitorabout.h"
#include "resources/loadgauge_ids.h"

namespace loadgauge {

void ShowAbout(HWND owner) {
  // No banner in this program's about box.
  static const monitor::ABOUTBOX kAbout = {IDD_LG_ABOUT,      IDI_LOADGAUGE,        IDC_LG_ABOUT_ICON,
                                           IDC_LG_ABOUT_NAME, IDC_LG_ABOUT_VERSION, IDC_LG_ABOUT_LINK,
                                           0,                 0};
  monitor::ShowAboutBox(owner, kAbout);
}

}  // namespace loadgauge
