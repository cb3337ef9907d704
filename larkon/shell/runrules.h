// The run dialog's rules that need no window: the command history's values
// as the registry gives them, and the split of a command into program and
// arguments.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// One value of the command history as the registry gave it (name of nameChars
// characters, type, and the bytes read): the text to offer, cut and terminated
// in `out`, or FALSE for a value that is not offered (not a string, or the
// order value and other names of two or more characters). The data is read
// only within `bytes`; the history's "\1" ending is removed.
BOOL HistoryEntryText(const wchar_t* name, DWORD nameChars, DWORD type, const BYTE* data, DWORD bytes, wchar_t* out,
                      size_t cch);
// Reads the history key in enumeration order and hands each offered text to
// `add`; a value too long for the reader is skipped, not the end. The number
// of texts handed over. `mostRecent` (may be null) receives the position among
// them of the entry the history names first, -1 when none.
int ReadRunHistory(HKEY key, void (*add)(void* context, const wchar_t* text), void* context, int* mostRecent);

// A command the shell could not take as one file name, split into the program
// and its arguments: a quoted first part, else the shortest leading part that
// names a program found on the path, else the part up to the first space.
// FALSE when the text has nothing after its first part.
BOOL SplitRunCommand(const wchar_t* text, BOOL (*foundOnPath)(const wchar_t* file), wchar_t* file, size_t fileCch,
                     const wchar_t** parameters);

}  // namespace larkon
