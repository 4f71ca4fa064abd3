// The program's dialog templates as data: the main dialog (124), the progress
// window (IDD_WATCH_WINDOW), calibration (183), the DTR window (1230) and the
// chart (190). Control ids come from resources/controls.h.
#pragma once

#include <span>

#include "platform/ui/dialog_template.h"

namespace nuv {

std::span<const DialogTemplate> ProgramDialogTemplates();

// Registers all of them with platform/ui (start-up, tests).
void RegisterProgramDialogs();

} // namespace nuv
