/*
 * Places a bare file name in the settings directory, and builds a dialog caption whose file name
 * first goes through HostNameForText for display.
 */
#include "samples/sample_files.h"

#include "platform/fs/paths.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "resources/program_texts.h"

namespace nuv {

std::string SettingsDirectoryFile(const char* fileName) {
    return JoinHostPath(SettingsDirectory(), fileName);
}

std::string CaptionWithFile(const std::string& caption, const std::string& fileName) {
    return caption + texts::kCaptionFileOpen + HostNameForText(fileName) + texts::kCaptionFileClose;
}

} // namespace nuv
