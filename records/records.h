// The program's shared records: the application record, the transmission
// record with its transfer buffer, and global memory blocks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/comm/comm.h"
#include "platform/memory/global_memory.h"
#include "platform/types.h"

namespace nuv {

inline constexpr uint32_t kTransferBufferSize = 409600; // 400 KiB
// The KV146 header, the one read that goes through the port read area: the
// receivers read the streams straight into the transfer buffer, calibration
// into its sample area.
inline constexpr uint32_t kPortReadAreaSize = 9;
inline constexpr int kTextSize = 99;  // 98 characters and the terminator
inline constexpr int kPathSize = 256; // 255 characters and the terminator

struct AppInfo {
    const char* title;
    const char* className;
    uint16_t instance;
    HWND mainWindow;
};

struct GlobalBlock {
    HGLOBAL handle = 0;
    uint8_t* address = nullptr;
    int16_t locked = 0;
};

struct CommLink {
    HWND ownerWindow;
    int16_t portId;
    bool portOpen; // whether portId names a port this program has open
    DCB dcb;
    HGLOBAL bufferHandle;
    uint8_t* bufferAddress;
    uint32_t receivedCount;
    uint16_t transferType;
    HWND mainDialog;
    char portName[5];
    char lineSettings[kTextSize];
    const char* lineSettingsFormat;
    char deviceDefinition[kTextSize];
    char idleStatusText[kTextSize];
    char plainTitle[kTextSize];
    HWND notifyWindow;
    const char* notifyClassName;
    int16_t status;
    char titleText[kTextSize];
    GlobalBlock portReadArea;
    char iniPath[kPathSize];
    char modulePath[kPathSize];
};

extern AppInfo appInfo;
extern CommLink commLink;

// GlobalBlock operations; each answers 1 on success, 0 on failure.
int16_t AllocateBlock(GlobalBlock& block, uint32_t size);
int16_t LockBlock(GlobalBlock& block);
int16_t UnlockBlock(GlobalBlock& block);
int16_t FreeBlock(GlobalBlock& block);
int16_t AllocateAndLock(GlobalBlock& block, uint32_t size);
int16_t UnlockAndFree(GlobalBlock& block);

// The transfer buffer and the port read area, once per run. 1 on success; 0 after
// the error box.
int16_t AllocateTransferBuffer();
void FreeTransferBuffer();

// A window's title as a message box's caption. The main dialog's title may
// hold the port line behind the system's title: a caption keeps the system's
// 98 characters and is cut after a whole word, with "…", not inside one.
std::string BoxCaption(HWND window);

// The program's error box: stop icon, caption = the main dialog's title.
void ShowError(const char* text);

// Puts both records back to their state before start-up (tests).
void ResetRecords();

} // namespace nuv
