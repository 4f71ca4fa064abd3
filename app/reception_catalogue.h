// kv318com's rows in the catalogue of receptions: the window writes one when a
// reception ends and one for each later save of its data; the headless front
// ends save at once and write one row that holds every file.
#pragma once

#include <string>

#include "platform/fs/catalogue.h"

namespace nuv {

// Which front end writes (the program cell) and when. rowAfterSave: the front
// end writes the row itself with WriteReceptionRow once it has saved.
void SetCatalogueFrontEnd(const char* program, bool rowAfterSave);

// The main dialog's moments: the port is open and the reception runs; it has
// ended (its outcome is known); "Save data" has saved.
void CatalogueReceptionStarted();
void CatalogueReceptionEnded();
void CatalogueDataSaved();

// "KV318 text", "KV318 binary", "KV146", "Ardo": the running reception's kind
// as far as its stream has told it.
std::string RunningReceptionKind();

// From now on what becomes of unsaved data is a row too: a journal recovered at
// the start, or data let go into the recovered folder, with the outcome
// "recovered"; data that could not be written out, "save failed" with the
// journal that keeps them. Once a program; later calls do nothing.
void CatalogueKeptData();

// The row of the reception that ended, as it stands (files so far).
const CatalogueRow& ReceptionRow();
// The outcome text for a break that is the normal end (an Ardo reception ended
// by the idle stop after its data): "complete".
void CountBreakAsComplete();
// Writes the reception's row with every file saved since it started; a failed
// save makes its outcome "save failed". "" or the text that said why it could not.
std::string WriteReceptionRow(bool saveFailed);

} // namespace nuv
