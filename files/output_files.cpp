#include "files/output_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/progress_window.h"
#include "files/text_conversion.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "records/dialog_routines.h"
#include "records/records.h"
#include "resources/program_texts.h"

namespace nuv {

char textFileName[kNameAreaSize];
char binaryFileName[kNameAreaSize];
char ardoLogName[kNameAreaSize];
char transferLogName[kNameAreaSize];

namespace {

constexpr int kHighestNumber = 999;
constexpr uint32_t kBytesPerStep = 100;
constexpr int kStatusSize = 2 * kNameAreaSize;

struct FileKind {
    const char* nameTemplate;
    char* nameArea;
    uint32_t firstIndex;
    const char* savingText; // status line while the file is written
    bool convertFirst;
};

std::vector<std::string> writtenFiles;
uint32_t failedSaves = 0;

bool fileExists(const char* name) {
    OFSTRUCT record;
    return OpenFile(name, &record, OF_EXIST) != HFILE_ERROR;
}

bool (*nameTaken)(const char*) = fileExists;

void upperCase(char* text) {
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The lowest free number from `from` on, formatted into the kind's name area in
// upper case. -1 when every number up to 999 is taken.
int chooseName(const FileKind& kind, int from) {
    char candidate[kNameAreaSize];
    for (int number = from; number <= kHighestNumber; ++number) {
        std::snprintf(candidate, sizeof candidate, kind.nameTemplate, number);
        if (!nameTaken(candidate)) {
            std::memcpy(kind.nameArea, candidate, sizeof candidate);
            upperCase(kind.nameArea);
            return number;
        }
    }
    return -1;
}

void showStatus(const char* format, const char* name) {
    char text[kStatusSize];
    std::snprintf(text, sizeof text, format, name);
    ShowStatusLine(text);
}

void reportFailure(const char* name) {
    char text[kStatusSize];
    std::snprintf(text, sizeof text, texts::kSaveFailed, name);
    ShowError(text);
}

// Chooses a name and creates the file exclusively: when another program takes
// the chosen name between the test and the creation, the next number is tried,
// so no save ever empties a file someone else has just written.
HFILE createNextFile(const FileKind& kind, bool& noFreeName) {
    noFreeName = false;
    for (int from = 0;;) {
        int number = chooseName(kind, from);
        if (number < 0) {
            noFreeName = true;
            return HFILE_ERROR;
        }
        showStatus(kind.savingText, kind.nameArea);
        HFILE file = CreateNewFile(kind.nameArea);
        if (file != HFILE_ERROR || !LastFileErrorWasExists())
            return file;
        from = number + 1;
    }
}

bool writeBytes(HFILE file, uint32_t first) {
    const uint8_t* buffer = commLink.bufferAddress;
    for (uint32_t index = first; index < commLink.receivedCount; ++index) {
        if (_hwrite(file, buffer + index, 1) != 1)
            return false;
        if (index % kBytesPerStep == 0)
            StepProgress();
    }
    return true;
}

int16_t saveOnce(const FileKind& kind) {
    if (kind.convertFirst) {
        ShowStatusLine(texts::kConvertingTests);
        ConvertText(commLink.bufferAddress, commLink.receivedCount);
    }
    bool noFreeName = false;
    HFILE file = createNextFile(kind, noFreeName);
    if (noFreeName) {
        char text[kStatusSize];
        std::snprintf(text, sizeof text, texts::kNoFreeName, kind.nameTemplate);
        ShowError(text);
        return 0;
    }
    OpenProgress(texts::kProgressSaving, commLink.receivedCount / kBytesPerStep);
    if (file == HFILE_ERROR) {
        reportFailure(kind.nameArea);
        CloseProgress();
        return 0;
    }
    writtenFiles.push_back(HostPath(kind.nameArea));
    bool written = writeBytes(file, kind.firstIndex);
    if (!written) {
        reportFailure(kind.nameArea);
        _lclose(file);
        CloseProgress();
        return 0;
    }
    if (_lclose(file) == HFILE_ERROR) { // a buffered write the disk refused
        reportFailure(kind.nameArea);
        CloseProgress();
        return 0;
    }
    CloseProgress();
    showStatus(texts::kSaved, kind.nameArea);
    return 1;
}

int16_t save(const FileKind& kind) {
    int16_t result = saveOnce(kind);
    if (result == 0)
        ++failedSaves;
    return result;
}

} // namespace

uint32_t FailedSaveCount() {
    return failedSaves;
}

void SetNameTakenTest(bool (*taken)(const char* name)) {
    nameTaken = taken != nullptr ? taken : fileExists;
}

int16_t SaveTextFile() {
    return save(
        {texts::kTextFileTemplate, textFileName, kTextStartOffset, texts::kSavingTests, true});
}

int16_t SaveBinaryFile() {
    return save({texts::kBinaryFileTemplate, binaryFileName, 0, texts::kSavingBinary, false});
}

int16_t SaveArdoLog() {
    return save({texts::kArdoLogTemplate, ardoLogName, 0, texts::kSavingTests, false});
}

int16_t SaveTransferLog() {
    return save({texts::kTransferLogTemplate, transferLogName, 0, texts::kSavingTests, false});
}

void TakeWrittenFiles(void (*each)(const char* hostPath)) {
    for (const std::string& path : writtenFiles)
        each(path.c_str());
    writtenFiles.clear();
}

void ResetOutputFiles() {
    std::snprintf(textFileName, kNameAreaSize, "%s", texts::kTextFileTemplate);
    std::snprintf(binaryFileName, kNameAreaSize, "%s", texts::kBinaryFileTemplate);
    std::snprintf(ardoLogName, kNameAreaSize, "%s", texts::kArdoLogTemplate);
    std::snprintf(transferLogName, kNameAreaSize, "%s", texts::kTransferLogTemplate);
    writtenFiles.clear();
    failedSaves = 0;
}

} // namespace nuv

namespace nuv {
namespace {

// The name areas hold their templates from the start of the run.
struct NameAreasAtStart {
    NameAreasAtStart() { ResetOutputFiles(); }
} nameAreasAtStart;

} // namespace
} // namespace nuv
