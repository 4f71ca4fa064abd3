#include "files/output_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/numbered_names.h"
#include "files/progress_window.h"
#include "files/reception_journal.h"
#include "files/text_conversion.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/text/cp1250.h"
#include "records/dialog_routines.h"
#include "records/records.h"
#include "resources/program_texts.h"

namespace nuv {

char textFileName[kNameAreaSize];
char binaryFileName[kNameAreaSize];
char ardoLogName[kNameAreaSize];
char transferLogName[kNameAreaSize];

namespace {

constexpr uint32_t kBytesPerStep = 100;
constexpr int kStatusSize = 2 * kNameAreaSize;
constexpr uint32_t kSaveBlockSize = 64 * 1024;

struct FileKind {
    const char* nameTemplate;
    char* nameArea;
    uint32_t firstIndex;
    const char* savingText; // status line while the file is written
    bool convertFirst;
    bool wholeStream; // holds every received byte as it arrived
};

std::vector<std::string> writtenFiles;
uint32_t failedSaves = 0;
void (*savedFileListener)(const std::string& hostPath) = nullptr;

// The lowest free number from `from` on, in the kind's name area in upper
// case. -1 when every number up to 999 is taken.
int chooseName(const FileKind& kind, int from) {
    return FindFreeNumber(kind.nameTemplate, from, kind.nameArea, kNameAreaSize);
}

// The name as the operator finds the file, cut in its middle when the line
// would pass the 98 characters of the status line.
void showStatus(const char* format, const char* name) {
    size_t room = kTextSize - 1 - (std::strlen(format) - 2); // the format's "%s" goes
    std::string shown = HostNameForText(CutInTheMiddle(ShownPath(name), room));
    char text[kStatusSize];
    std::snprintf(text, sizeof text, format, shown.c_str());
    ShowStatusLine(text);
}

// The program's own text with the file as the operator finds it, and in a
// second line the host path and the system's reason:
// "/home/lab/nuv/MINI000W.LOG: brak miejsca na dysku".
void reportFailure(const char* name, const std::string& reason) {
    std::string shown = HostNameForText(ShownPath(name));
    std::vector<char> text(std::strlen(texts::kSaveFailed) + shown.size() + 1);
    std::snprintf(text.data(), text.size(), texts::kSaveFailed, shown.c_str());
    ShowError((std::string(text.data()) + "\n" + HostNameForText(HostPath(name)) + ": " +
               Utf8ToCp1250(reason))
                  .c_str());
}

void reportNoFreeName(const FileKind& kind) {
    char text[kStatusSize];
    std::snprintf(text, sizeof text, texts::kNoFreeName, kind.nameTemplate);
    ShowError(text);
}

// The bytes go out in large blocks; the progress window still steps once for
// every index divisible by 100, after the block that holds it.
bool writeBytes(HFILE file, uint32_t first) {
    const uint8_t* buffer = commLink.bufferAddress;
    const uint32_t end = commLink.receivedCount;
    uint32_t nextStep = (first + kBytesPerStep - 1) / kBytesPerStep * kBytesPerStep;
    for (uint32_t index = first; index < end;) {
        uint32_t blockEnd = end - index > kSaveBlockSize ? index + kSaveBlockSize : end;
        int32_t count = static_cast<int32_t>(blockEnd - index);
        if (_hwrite(file, buffer + index, count) != count)
            return false;
        for (; nextStep < blockEnd; nextStep += kBytesPerStep)
            StepProgress();
        index = blockEnd;
    }
    return true;
}

// Publishes the written temporary under the chosen name; when another program
// has taken that name meanwhile, under the next free one. 1 when published.
int16_t publish(const FileKind& kind, HFILE file, int number) {
    for (;;) {
        PublishResult result = PublishTemporary(file, kind.nameArea);
        if (result == PublishResult::Published) {
            NumberPublished(kind.nameTemplate, number);
            return 1;
        }
        if (result == PublishResult::Failed) {
            reportFailure(kind.nameArea, LastFileErrorReason());
            return 0;
        }
        number = chooseName(kind, number + 1);
        if (number < 0) {
            DiscardTemporary(file);
            reportNoFreeName(kind);
            return 0;
        }
        showStatus(kind.savingText, kind.nameArea);
    }
}

// The file is written under a temporary name and appears under its own name only
// once every byte is on the disk: a failed or interrupted save leaves no partial
// file behind.
int16_t saveOnce(const FileKind& kind) {
    if (kind.convertFirst) {
        ShowStatusLine(texts::kConvertingTests);
        BeforeBufferConverted();
        ConvertText(commLink.bufferAddress, commLink.receivedCount);
    }
    int number = chooseName(kind, 0);
    if (number < 0) {
        reportNoFreeName(kind);
        return 0;
    }
    showStatus(kind.savingText, kind.nameArea);
    OpenProgress(texts::kProgressSaving, commLink.receivedCount / kBytesPerStep);
    HFILE file = CreateTemporaryFor(kind.nameArea);
    if (file == HFILE_ERROR) {
        reportFailure(kind.nameArea, LastFileErrorReason());
        CloseProgress();
        return 0;
    }
    if (!writeBytes(file, kind.firstIndex)) {
        std::string reason = LastFileErrorReason();
        DiscardTemporary(file);
        reportFailure(kind.nameArea, reason);
        CloseProgress();
        return 0;
    }
    int16_t published = publish(kind, file, number);
    CloseProgress();
    if (!published)
        return 0;
    // On the disk whole: its journal goes before anything says so.
    if (kind.wholeStream)
        ReceptionSavedWhole();
    writtenFiles.push_back(HostPath(kind.nameArea));
    if (savedFileListener != nullptr)
        savedFileListener(writtenFiles.back());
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

int16_t SaveTextFile() {
    return save({texts::kTextFileTemplate, textFileName, kTextStartOffset, texts::kSavingTests,
                 true, false});
}

int16_t SaveBinaryFile() {
    return save({texts::kBinaryFileTemplate, binaryFileName, 0, texts::kSavingBinary, false, true});
}

int16_t SaveArdoLog() {
    return save({texts::kArdoLogTemplate, ardoLogName, 0, texts::kSavingTests, false, true});
}

int16_t SaveTransferLog() {
    return save(
        {texts::kTransferLogTemplate, transferLogName, 0, texts::kSavingTests, false, true});
}

int16_t SaveAsNextLog(bool ardo, const uint8_t* bytes, uint32_t count, char* chosenName,
                      std::string& reason) {
    FileKind kind{ardo ? texts::kArdoLogTemplate : texts::kTransferLogTemplate,
                  chosenName,
                  0,
                  texts::kSavingTests,
                  false,
                  true};
    char noFreeName[kStatusSize];
    std::snprintf(noFreeName, sizeof noFreeName, texts::kNoFreeName, kind.nameTemplate);
    int number = chooseName(kind, 0);
    if (number < 0) {
        reason = Cp1250ToUtf8(noFreeName);
        return 0;
    }
    HFILE file = CreateTemporaryFor(chosenName);
    if (file == HFILE_ERROR) {
        reason = LastFileErrorReason();
        return 0;
    }
    if (count > 0 &&
        _hwrite(file, bytes, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
        reason = LastFileErrorReason();
        DiscardTemporary(file);
        return 0;
    }
    for (;;) {
        PublishResult result = PublishTemporary(file, chosenName);
        if (result == PublishResult::Published) {
            NumberPublished(kind.nameTemplate, number);
            return 1;
        }
        if (result == PublishResult::Failed) {
            reason = LastFileErrorReason();
            return 0;
        }
        number = chooseName(kind, number + 1);
        if (number < 0) {
            DiscardTemporary(file);
            reason = Cp1250ToUtf8(noFreeName);
            return 0;
        }
    }
}

void TakeWrittenFiles(void (*each)(const char* hostPath)) {
    for (const std::string& path : writtenFiles)
        each(path.c_str());
    writtenFiles.clear();
}

void SetSavedFileListener(void (*listener)(const std::string& hostPath)) {
    savedFileListener = listener;
}

void ResetOutputFiles() {
    std::snprintf(textFileName, kNameAreaSize, "%s", texts::kTextFileTemplate);
    std::snprintf(binaryFileName, kNameAreaSize, "%s", texts::kBinaryFileTemplate);
    std::snprintf(ardoLogName, kNameAreaSize, "%s", texts::kArdoLogTemplate);
    std::snprintf(transferLogName, kNameAreaSize, "%s", texts::kTransferLogTemplate);
    writtenFiles.clear();
    failedSaves = 0;
    ForgetNumbers();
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
