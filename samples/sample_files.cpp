#include "samples/sample_files.h"

#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "resources/program_texts.h"

namespace nuv {

std::string SettingsDirectoryFile(const char* fileName) {
    std::string directory = SettingsDirectory();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    return directory + fileName;
}

std::string CaptionWithFile(const std::string& caption, const std::string& fileName) {
    return caption + texts::kCaptionFileOpen + HostNameForText(fileName) + texts::kCaptionFileClose;
}

} // namespace nuv
