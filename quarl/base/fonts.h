// The one font builder of both runtimes: a face, height, weight and style over
// a base description, width 0. The caller owns the font.
#pragma once

#include <windows.h>

namespace quarl::base {

struct FONTLOOK {
  int weight;  // FW_NORMAL, FW_BOLD, ...
  bool underline;
  bool italic;
};

// Over an all-default description with the default character set, as the
// application runtime's label fonts are made.
HFONT CreateFaceFont(const wchar_t* face, int height, FONTLOOK look);
// Over the system's variable-pitch font description, as the compatibility
// runtime's fonts are made. The face is cut to 31 characters.
HFONT CreateVariablePitchFont(const wchar_t* face, int height, FONTLOOK look);

}  // namespace quarl::base
