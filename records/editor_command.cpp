#include "records/editor_command.h"

#include <cstring>

#include "platform/fs/paths.h"
#include "platform/text/cp1250.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr UINT kFirstStartedResult = 32; // WinExec: below this the program did not start

} // namespace

std::string FormEditorCommand(const std::string& commandTemplate, const std::string& fileName) {
    std::string command = commandTemplate;
    size_t at = command.find("%s");
    bool quoted = fileName.find_first_of(" \t") != std::string::npos;
    // In "notepad %s" the marker sits at 8 and its two characters give way to the name; without a
    // marker the template is returned unchanged.
    if (at != std::string::npos)
        command.replace(at, 2, quoted ? "\"" + fileName + "\"" : fileName);
    return command;
}

bool IsUnsavedTemplate(const char* fileName) {
    return std::strchr(fileName, '%') != nullptr;
}

void StartEditorOnSaved(const std::string& commandTemplate, const char* fileName) {
    if (IsUnsavedTemplate(fileName)) {
        ShowError(texts::kNothingSavedYet);
        return;
    }
    StartEditor(commandTemplate, fileName);
}

void StartEditor(const std::string& commandTemplate, const std::string& fileName) {
    std::string command = FormEditorCommand(commandTemplate, fileName);
    if (WinExec(command.c_str(), SW_SHOWMAXIMIZED) >= kFirstStartedResult)
        return;
    // The command as the operator can follow it: the file where it lies on this
    // host, not under the program's C:\NUV\ name.
    std::string shown = FormEditorCommand(commandTemplate, HostNameForText(ShownPath(fileName)));
    ShowError((texts::kEditorNotStarted + shown).c_str());
}

} // namespace nuv
