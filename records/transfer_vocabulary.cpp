/*
 * Maps transfer types to list rows and status codes to texts. StatusText serves code 10 from a
 * writable buffer, filled on first use, and the other valid codes from a constant table.
 */
#include "records/transfer_vocabulary.h"

#include <cstring>

#include "resources/program_texts.h"

namespace nuv {

const TransferTypeRow kTransferTypes[kTransferTypeRows] = {
    {texts::kListKv318, kTypeKv318},
    {texts::kListKv146, kTypeKv146},
    {texts::kListArdo, kTypeArdo},
    {texts::kListCalibration, kTypeCalibration},
};

namespace {

char scratch[kStatusScratchSize];
bool scratchReady = false;

// The position is the status code, so the order must match the kStatus constants. Entry 10 is null
// because StatusText answers that code before reaching the table. Entries 8 and 9 are handed out
// with their %u unfilled.
const char* const kStatusTexts[12] = {
    texts::kStatusConnectError,
    texts::kStatusUserBreak,
    texts::kStatusWrongChecksum,
    texts::kStatusReadError,
    texts::kStatusWrongFormat,
    texts::kStatusEnd,
    texts::kStatusMaking,
    texts::kStatusWaiting,
    texts::kStatusBinaryTests,
    texts::kStatusTextTests,
    nullptr,
    texts::kStatusActive,
};

} // namespace

char* StatusScratch() {
    if (!scratchReady)
        ResetStatusScratch();
    return scratch;
}

void ResetStatusScratch() {
    std::memset(scratch, '_', kStatusScratchSize - 1);
    scratch[kStatusScratchSize - 1] = '\0';
    scratchReady = true;
}

const char* StatusText(int16_t code) {
    if (code < 0 || code > 11)
        return "";
    if (code == kStatusScratch)
        return StatusScratch();
    return kStatusTexts[code];
}

} // namespace nuv
