#include "viewer/log_loading.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/output_files.h"
#include "files/reception_journal.h"
#include "platform/fs/files.h"
#include "platform/text/cp1250.h"
#include "platform/ui/ui.h"
#include "resources/program_texts.h"

namespace nuv {

OpenRequest openRequest;

namespace {

// "name\0pattern\0\0" into the request's filter.
void setFilter(OpenRequest& request, const char* name, const char* pattern) {
    // The zero fill supplies the terminators, as neither copy writes one. Both texts and three
    // zero bytes must fit in kFilterSize: "Log" and "*.log" would take 3 + 5 + 3 = 11.
    std::memset(request.filter, 0, sizeof request.filter);
    size_t nameLength = std::strlen(name);
    std::memcpy(request.filter, name, nameLength);
    std::memcpy(request.filter + nameLength + 1, pattern, std::strlen(pattern));
}

// Relies on the layout made by setFilter: the pattern starts right after the name's terminator.
const char* filterPattern(const OpenRequest& request) {
    return request.filter + std::strlen(request.filter) + 1;
}

// The file name part of a path: what follows the last separator.
void setFileTitle(OpenRequest& request) {
    const char* path = request.chosenPath;
    const char* name = path;
    // The colon counts as a separator too, so "C:A.LOG" gives "A.LOG". A path ending in a
    // separator gives an empty title.
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\' || *at == ':')
            name = at + 1;
    size_t length = std::strlen(name);
    if (length >= sizeof request.chosenTitle)
        length = sizeof request.chosenTitle - 1; // the title is for show only
    std::memcpy(request.chosenTitle, name, length);
    request.chosenTitle[length] = '\0';
}

void reportTooLong(const std::string& path) {
    // Sized from the path itself, because this path is by definition too long for the fixed areas.
    std::vector<char> text(path.size() + 128);
    std::snprintf(text.data(), text.size(), texts::kLogNameTooLong, path.c_str(), kPathSize - 1);
    ShowError(text.data());
}

void reportTooLarge(const char* path, int64_t size) {
    std::vector<char> text(std::strlen(path) + 128);
    std::snprintf(text.data(), text.size(), texts::kLogTooLarge, path, static_cast<long long>(size),
                  static_cast<long long>(kTransferBufferSize));
    ShowError(text.data());
}

// The whole file of exactly size bytes; false, with the reason in the window's
// code page, when it cannot be opened or holds another number of bytes than it
// did a moment ago.
bool readWholeFile(const char* path, int32_t size, std::vector<uint8_t>& bytes,
                   std::string& reason) {
    OFSTRUCT record;
    HFILE file = OpenFile(path, &record, OF_READ);
    if (file == HFILE_ERROR) {
        reason = Utf8ToCp1250(LastFileErrorReason());
        return false;
    }
    bytes.resize(static_cast<size_t>(size) + 1); // one more: a file that grew is no match
    int32_t got = _hread(file, bytes.data(), size + 1);
    if (got < 0)
        reason = Utf8ToCp1250(LastFileErrorReason());
    else if (got != size)
        reason = texts::kLogChangedWhileRead;
    _lclose(file);
    return got == size;
}

// A log that cannot be read is said, with the reason: the chart goes on
// showing the old data under the old name, and the operator must know why.
void reportUnreadable(const char* path, const std::string& reason) {
    std::vector<char> text(std::strlen(path) + reason.size() + 128);
    std::snprintf(text.data(), text.size(), texts::kLogUnreadable, path, reason.c_str());
    ShowError(text.data());
}

} // namespace

int16_t ChooseFile(uint16_t instance, HWND owner, const char* title, OpenRequest& request) {
    request.instance = instance;
    request.owner = owner;
    request.title = title;
    ChooseFileRequest dialog;
    dialog.owner = owner;
    dialog.title = title;
    dialog.filterName = request.filter;
    dialog.filterPattern = filterPattern(request);
    dialog.defaultExtension = request.defaultExtension;
    // The previous choice is where the dialog starts. It is overwritten only after a new path has
    // been accepted, so cancelling keeps it.
    dialog.initialPath = request.chosenPath;
    std::string chosen;
    if (!ChooseOpenFile(dialog, chosen))
        return 0;
    if (chosen.empty())
        return 0;
    // Refused rather than cut, since a shortened path would name a different file. The >= leaves
    // room for the terminator.
    if (chosen.size() >= sizeof request.chosenPath) {
        reportTooLong(chosen);
        return 0;
    }
    std::snprintf(request.chosenPath, sizeof request.chosenPath, "%s", chosen.c_str());
    setFileTitle(request);
    return 1;
}

int64_t FileLength(const char* path) {
    // 64 bits: a log of 2 GiB or more is still "too large", not a silent failure.
    return FileSizeOf(path);
}

int16_t LoadLogIntoBuffer(HWND owner) {
    setFilter(openRequest, texts::kLogFilterName, texts::kLogFilterPattern);
    std::snprintf(openRequest.defaultExtension, sizeof openRequest.defaultExtension, "%s",
                  texts::kLogExtension);
    if (!ChooseFile(appInfo.instance, owner, texts::kLoadLogTitle, openRequest))
        return 0;
    // The log's name is taken only with its bytes: a refused load leaves the
    // buffer, and so the name that the chart shows and "Edycja logu" opens,
    // as they were.
    const char* chosen = openRequest.chosenPath;
    int64_t size = FileLength(chosen);
    if (size < 0) {
        reportUnreadable(chosen, Utf8ToCp1250(LastFileErrorReason()));
        return 0;
    }
    if (size > static_cast<int64_t>(kTransferBufferSize)) {
        reportTooLarge(chosen, size);
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!readWholeFile(chosen, static_cast<int32_t>(size), bytes, reason)) {
        reportUnreadable(chosen, reason);
        return 0;
    }
    if (commLink.bufferAddress == nullptr)
        return 0;
    BeforeBufferReplaced(); // unsaved data of a reception go to the recovered folder first
    std::memcpy(commLink.bufferAddress, bytes.data(), static_cast<size_t>(size));
    commLink.receivedCount = static_cast<uint32_t>(size);
    std::snprintf(ardoLogName, kNameAreaSize, "%s", chosen);
    return 1;
}

void ResetOpenRequest() {
    openRequest = OpenRequest{};
}

} // namespace nuv
