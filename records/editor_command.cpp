#include "records/editor_command.h"

namespace nuv {

std::string FormEditorCommand(const std::string& commandTemplate, const std::string& fileName) {
    std::string command = commandTemplate;
    size_t at = command.find("%s");
    if (at != std::string::npos)
        command.replace(at, 2, fileName);
    return command;
}

} // namespace nuv
