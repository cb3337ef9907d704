// The symbolic names of the system's error codes ("ERROR_ACCESS_DENIED" for 5),
// shared by both runtimes' name look-ups. The table is generated from the
// platform's error header (scripts/gen-errornames.py) and checked in.
#pragma once

#include <windows.h>

#include <cstddef>

namespace quarl::base {

struct ERRORNAME {
  DWORD code;
  const wchar_t* name;
};

// The name of the code; null when the table has none.
const wchar_t* FindErrorName(DWORD code);

// The whole table, sorted by code (as an unsigned number), each code once.
const ERRORNAME* ErrorNameTable(size_t* count);

}  // namespace quarl::base
