// The Token page of the properties window: the process's user, session,
// groups and privileges, read once when the page starts.
#pragma once

#include <windows.h>

#include "larkon/inspect/tokenrules.h"

namespace larkon {

INT_PTR CALLBACK TokenPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// The system calls of the page; null restores the system's own.
void SetTokenPageApi(const TOKENAPI* api);

}  // namespace larkon
