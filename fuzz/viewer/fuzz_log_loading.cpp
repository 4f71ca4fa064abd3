// Loading a log chosen in the Open dialog, over files of any name, size and
// content: a file that fits is in the buffer whole, byte for byte, with its
// size as the count; a file too large or a name too long is refused with a box
// and leaves the buffer and the count as they were.
//
// Input: one byte of flags (bit 0: a name longer than a path may be; bit 1: the
// file grown past the buffer), one byte of name length, the name, the content.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/output_files.h"
#include "platform/headless/headless.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "viewer/log_loading.h"

using namespace nuv;

namespace {

// Which promise broke, for the one who reads the crash.
#define FAIL()                                                                                     \
    do {                                                                                           \
        std::fprintf(stderr, "fuzz_log_loading.cpp:%d\n", __LINE__);                               \
        std::abort();                                                                              \
    } while (0)

std::string workDir;

void removeWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

HWND prepare() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    workDir = std::string(base) + "/nuv-fuzz-log-XXXXXX";
    if (mkdtemp(workDir.data()) == nullptr)
        FAIL();
    std::atexit(removeWorkDir);
    setenv("NUV_DATA_DIR", workDir.c_str(), 1);
    setenv("NUV_STATE_DIR", (workDir + "/state").c_str(), 1);
    headless::Install();
    ResetRecords();
    if (AllocateTransferBuffer() != 1)
        FAIL();
    RegisterDialogTemplates(ProgramDialogTemplates());
    HWND owner = CreateDialogParam(
        TemplateRef(kMainDialogId), kNoWindow,
        [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
    commLink.mainDialog = owner;
    return owner;
}

// A name the host can make from the input's bytes: no separator, no NUL, and
// never the name of one of the directories made for long paths.
std::string fileNameOf(const uint8_t* bytes, size_t length) {
    std::string name = "log-";
    for (size_t i = 0; i < length; ++i)
        name += bytes[i] == '/' || bytes[i] == '\0' ? '_' : static_cast<char>(bytes[i]);
    return name.substr(0, 200);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HWND owner = prepare();
    if (size < 2)
        return 0;
    const bool longName = (data[0] & 1) != 0;
    const bool tooLarge = (data[0] & 2) != 0;
    size_t nameLength = data[1] < size - 2 ? data[1] : size - 2;
    std::string path = workDir + "/" + fileNameOf(data + 2, nameLength);
    if (longName) { // directories, so that the name can still be made
        std::string deep = workDir;
        while (deep.size() < static_cast<size_t>(kPathSize)) {
            deep += "/dir-" + std::string(100, 'd');
            mkdir(deep.c_str(), 0700);
        }
        path = deep + "/" + fileNameOf(data + 2, nameLength);
    }
    const uint8_t* content = data + 2 + nameLength;
    size_t contentSize = size - 2 - nameLength;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        FAIL();
    if (write(fd, content, contentSize) != static_cast<ssize_t>(contentSize))
        std::abort();
    off_t fileSize = static_cast<off_t>(contentSize);
    if (tooLarge) {
        fileSize = static_cast<off_t>(kTransferBufferSize) + 1 + static_cast<off_t>(contentSize);
        if (ftruncate(fd, fileSize) != 0)
            std::abort();
    }
    close(fd);

    std::memset(commLink.bufferAddress, 0xA5, kTransferBufferSize); // what it held
    commLink.receivedCount = 77;
    size_t boxesBefore = headless::messageBoxes().size();
    headless::setFileChooser([path](const ChooseFileRequest&, std::string& chosen) {
        chosen = path;
        return true;
    });
    int16_t loaded = LoadLogIntoBuffer(owner);
    headless::setFileChooser(nullptr);
    unlink(path.c_str());

    const bool refused = path.size() >= static_cast<size_t>(kPathSize) || tooLarge;
    if (loaded != (refused ? 0 : 1))
        FAIL();
    if (refused != (headless::messageBoxes().size() == boxesBefore + 1))
        FAIL(); // a refusal says why, a load says nothing
    uint32_t count = refused ? 77 : static_cast<uint32_t>(contentSize);
    if (commLink.receivedCount != count)
        FAIL();
    size_t copied = refused ? 0 : contentSize;
    if (std::memcmp(commLink.bufferAddress, content, copied) != 0)
        FAIL();
    static const std::vector<uint8_t> before(kTransferBufferSize, 0xA5);
    if (std::memcmp(commLink.bufferAddress + copied, before.data(), kTransferBufferSize - copied))
        FAIL(); // past the file, the buffer keeps what it held
    if (!refused && path != ardoLogName)
        FAIL();
    return 0;
}
