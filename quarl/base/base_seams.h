// What tests of the basics replace: the code page the formatter converts
// narrow texts from (the ANSI code page unless a test sets another). Each
// module that links the basics has its own copy of this setting.
#pragma once

#include <windows.h>

namespace quarl::base {

// Returns the code page in use before; CP_ACP restores the ANSI code page.
UINT SetNarrowCodePage(UINT codePage);

}  // namespace quarl::base
