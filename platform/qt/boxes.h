// The message boxes and the Open dialog of the Qt renderer, each run modal over its parent.
#pragma once

#include <QWidget>
#include <string>

#include "platform/ui/model.h"

namespace nuv::qt {

// The box's answer as MessageBox gives it: IDOK, IDCANCEL, IDYES or IDNO.
int RunMessageBox(const ui::MessageBoxRecord& record, QWidget* parent);
// Closes the boxes that RunMessageBox has open, as their Cancel (or OK) would.
void EndOpenMessageBoxes();
// The file the user chose to open, as the host's bytes in chosenPath; false when none.
bool RunOpenFileDialog(const ChooseFileRequest& request, QWidget* parent, std::string& chosenPath);

} // namespace nuv::qt
