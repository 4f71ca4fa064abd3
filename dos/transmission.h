// Reception of the KV318 text transmission through COM1..COM4 into
// C:\NUV\mini###d.log, converted into C:\NUV\mini###d.txt.
#pragma once

#include <cstdint>
#include <string>

namespace nuv::dos {

inline constexpr uint32_t kReceiveBufferSize = 307200;
inline constexpr uint8_t kExaminationEnd = 0x19;
inline constexpr uint16_t kHeaderText = 0x00BB;
inline constexpr uint16_t kHeaderBinary = 0x00AA;

// 9600 bit/s from the UART's 115200 Hz base; 8 data bits, no parity, 1 stop bit.
inline constexpr uint16_t kDivisor9600 = 12;
inline constexpr uint8_t kLine8N1 = 0x03;

// How a read operation ended. Stopped: SIGHUP (the terminal was closed) or SIGTERM.
enum class ReadEnd { Complete, UserBreak, DeviceLost, Stopped };

struct ReadResult {
    uint32_t stored = 0;
    ReadEnd end = ReadEnd::Complete;
};

// The one record of a transmission run.
struct DosLink {
    int16_t portIndex = 1; // 0..3 for COM1..COM4
    int16_t commId = -1;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
    uint16_t cutOff = 0;  // examinations that did not arrive whole
    uint8_t head[4] = {}; // the header and count words as they arrived
    int64_t journalStart = 0;
    bool journalFailed = false; // said once
};

// The whole transmission path for port index -1 (COM2) or 0..3; ends the run.
[[noreturn]] void RunTransmission(int16_t portIndex);

// Opens the port and sets the line; false (with the driver's reason in
// reason) when the port cannot be had.
bool InitPort(int16_t portIndex, uint16_t divisor, uint8_t lineControl, std::string& reason);

// Raises DTR, stores exactly count bytes as they arrive, lowers DTR.
ReadResult ReceiveBlock(int16_t commId, uint8_t* destination, uint32_t count);

// Raises DTR, stores bytes until one equals endByte or capacity are stored,
// lowers DTR. A capacity of 0 reads nothing.
ReadResult ReceiveUntil(int16_t commId, uint8_t* destination, uint32_t capacity, uint8_t endByte);

// The first name "C:\NUV\mini%03id<extension>" that nothing has: no file of
// any size, directory, FIFO or symbolic link, in any letter case.
std::string NextFreeName(const char* extension);

// Writes the log under path once it is whole and on the disk; when another run
// takes that name meanwhile, under the next free one (path then holds it). A
// failure ends the run.
void WriteLog(const uint8_t* buffer, uint32_t count, std::string& path);

// Publishes the bytes as the log path (the next free name when it is taken
// meanwhile; announced when announceMoves). false with LastFileErrorReason.
bool PublishLog(const uint8_t* buffer, uint32_t count, std::string& path, bool announceMoves);

// Saves every journal of kv318dos that a dead run left as the next free
// mini###d.log and prints a line about each; removes dead runs' temporaries.
void RecoverDosJournals();

} // namespace nuv::dos
