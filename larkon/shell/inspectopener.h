// The opener of the inspection windows (handle list, network endpoints, memory
// viewer) and the run dialog: each runs modally on a thread of its own while
// the thread that opened it goes on dispatching its own messages.
#pragma once

#include <windows.h>

namespace larkon {

// Shows the dialog of the program's resources modally on a new thread, with the
// record as its parameter, and returns when that thread has ended; meanwhile it
// dispatches this thread's messages (so windows opened this way may nest). A
// quit message that arrives meanwhile is not lost: the dialog's thread is asked
// to close its windows, and once it has ended the quit is posted again. FALSE
// when the thread could not be started (the record is then still the caller's
// to free, as it is after a TRUE).
BOOL RunInspectionWindow(UINT dialog, DLGPROC proc, LPARAM record);

}  // namespace larkon
