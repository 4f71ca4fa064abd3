// Loading a stored log file (a plain copy of the transfer buffer) back into the
// transfer buffer, through the renderer's Open dialog.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "records/records.h"

namespace nuv {

inline constexpr int kFilterSize = 48;
inline constexpr int kExtensionSize = 4;
inline constexpr int kFileTitleSize = 20; // 19 characters and the terminator

// The one Open dialog request, kept between calls: the caller sets the filter
// and the default extension; the chosen path is offered again the next time.
struct OpenRequest {
    HWND owner{};
    uint16_t instance = 0;
    const char* title = "";
    // A filter list: the name, its pattern, ended by an empty entry.
    char filter[kFilterSize] = {};
    char defaultExtension[kExtensionSize] = {};
    // Host paths are longer than DOS ones: the path has the room of a name area.
    char chosenPath[kPathSize] = {};
    char chosenTitle[kFileTitleSize] = {};
};

extern OpenRequest openRequest;

// Asks the user for a file to open. Nonzero when one was confirmed (its full path
// in request.chosenPath), 0 when the user cancelled.
int16_t ChooseFile(uint16_t instance, HWND owner, const char* title, OpenRequest& request);

// The file's length in bytes, -1 when it is no regular file or cannot be opened
// for reading.
int64_t FileLength(const char* path);

// Lets the user pick a log and reads all of it into the transfer buffer from byte
// 0; receivedCount becomes its size. 1 when the whole file is in the buffer, 0
// otherwise: then the buffer and receivedCount are as they were. A file larger
// than the buffer is refused with an error box. ardoLogName holds the chosen
// path from the moment a file was chosen.
int16_t LoadLogIntoBuffer(HWND owner);

// Forgets the remembered path (tests).
void ResetOpenRequest();

} // namespace nuv
