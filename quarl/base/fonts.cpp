#include "quarl/base/fonts.h"

#include "quarl/base/strfmt.h"

namespace quarl::base {
namespace {

HFONT Build(LOGFONTW lf, const wchar_t* face, int height, FONTLOOK look) {
  CopyW(lf.lfFaceName, LF_FACESIZE, face ? face : L"");
  lf.lfHeight = height;
  lf.lfWidth = 0;
  lf.lfWeight = look.weight;
  lf.lfUnderline = look.underline;
  lf.lfItalic = look.italic;
  return CreateFontIndirectW(&lf);
}

}  // namespace

HFONT CreateFaceFont(const wchar_t* face, int height, FONTLOOK look) {
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  return Build(lf, face, height, look);
}

HFONT CreateVariablePitchFont(const wchar_t* face, int height, FONTLOOK look) {
  LOGFONTW lf = {};
  GetObjectW(GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf);
  return Build(lf, face, height, look);
}

}  // namespace quarl::base
