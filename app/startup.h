// Start-up and end of the desktop program: records, settings path, title,
// transfer buffer, and the main dialog run modally.
#pragma once

#include "files/reception_journal.h"

namespace nuv {

// Fills the records and runs the main dialog until "End". Returns the exit value.
int RunDesktopProgram();

// The part of the start-up before the main dialog: records, settings path, title,
// the driver's connection to the message queue, the invisible main window and the
// transfer buffer. false when the buffer cannot be had (after the error box).
// With recoverJournals, writes what dead runs left in journals into the recovered
// folder first (kept_data.h's listeners hear of each).
bool PrepareProgram(bool recoverJournals = false);

// The window program's answer to SIGINT, SIGTERM and SIGHUP (Ctrl-C in the
// terminal that started it, a closed terminal): "Break" while a transmission
// runs, "End" without its question while none does (unsaved data are kept as
// after "Nie"); posted, so acted on between receiver calls. The
// DTR mode's loop ends first, as on ESC.
// SIGPIPE is ignored.
void ActOnTerminationSignals();

// The part after the main dialog has ended: unsaved data let go into the
// recovered folder, buffer freed (when it was had), main window destroyed.
void FinishProgram(bool bufferAllocated);

// The window's messages about received data no save holds, the journal, and
// other programs that open the port (the id removes them again).
int InstallWindowReports();
void RemoveWindowReports(int id);

} // namespace nuv
