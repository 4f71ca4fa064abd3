// Qt's own words in the program's language: Qt's Polish translations and a
// Polish locale for the dates and numbers its dialogs show, whatever the
// host's locale is.
#pragma once

namespace nuv::qt {

// Once per process, after the QApplication exists. When Qt's translations are
// missing, stderr says where they were looked for and Qt's dialogs stay English.
void SpeakPolish();

} // namespace nuv::qt
