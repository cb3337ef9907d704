// The notes kept per image name under the current user's
// "Software\Quenby Software\Larkspan\Notes", and the Notes page's edit that
// shows the selected process's note.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

constexpr wchar_t kNotesKey[] = L"Software\\Quenby Software\\Larkspan\\Notes";

// The note of an image, terminated and cut to cch (a stored value that is
// longer, or stored without its terminator, is read as far as it fits and left
// as it is); an empty text when there is none. FALSE when there is none.
BOOL ReadNote(const wchar_t* imageName, wchar_t* buf, size_t cch);
// Stores the note of an image (an empty note deletes the value); the
// registry's status code. An empty name is no image: nothing is stored.
LONG WriteNote(const wchar_t* imageName, const wchar_t* text);

// Loads the note of that image into the edit; the edit then counts as unchanged.
void LoadNoteIntoEdit(HWND edit, const wchar_t* imageName);
// Stores the edit's note under that image's name when the user changed it since
// it was loaded (so a note the edit could not hold whole is never cut by a mere
// selection change); the edit then counts as unchanged. TRUE when it was stored.
BOOL SaveEditedNote(HWND edit, const wchar_t* imageName);
// Another window stored that image's note: an edit that shows the note of the
// same image (value names are compared as the registry does, without case)
// shows the stored text and counts as unchanged.
void TakeStoredNote(HWND edit, const wchar_t* shownName, const wchar_t* storedName, const wchar_t* text);

}  // namespace larkon
