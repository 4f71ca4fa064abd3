/*
 * Turns a log's raw bytes into CSV text and publishes it as an export. ExportArdoLog reads the
 * stored file, passes its bytes to ChannelsAsCsv and hands the text on. The conversion first
 * counts how many whole samples of each channel the log holds, and the largest count sets the
 * number of rows. Those counts also guard the reads, since sampleAt checks no bounds.
 */
#include "viewer/channel_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "records/records.h"
#include "viewer/chart_view.h"

namespace nuv {
namespace {

constexpr char kCsvSuffix[] = ".csv";
constexpr char kHeaderStart[] = "sample";
constexpr size_t kChannelColumns = sizeof kChannels / sizeof kChannels[0];

// The header's names: the channel button's text without "Wykres"/"Przebieg".
constexpr const char* kColumnNames[kChannelColumns] = {"VOL", "CO2", "O2", "EKG"};

// Samples of a channel that lie inside the log and inside the transfer buffer.
size_t samplesInLog(const ChannelRow& row, size_t size) {
    // The extent is in bytes. With a log of 32771 bytes, a channel starting at 32768 has 3 bytes
    // left, which is one sample; a channel starting past the end gets 0 instead of a wrapped
    // difference.
    size_t start = static_cast<size_t>(row.offset);
    size_t end = std::min(
        {start + static_cast<size_t>(row.extent), size, static_cast<size_t>(kTransferBufferSize)});
    return end > start ? (end - start) / 2 : 0;
}

int16_t sampleAt(const uint8_t* log, size_t byte) {
    // Low byte first: FE FF becomes 0xFFFE, and the copy reads the same bits as -2.
    uint16_t word = static_cast<uint16_t>(log[byte] | (log[byte + 1] << 8));
    int16_t value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

std::string ChannelsAsCsv(const uint8_t* log, size_t size) {
    size_t counts[kChannelColumns];
    size_t rows = 0;
    for (size_t c = 0; c < kChannelColumns; ++c) {
        counts[c] = samplesInLog(kChannels[c], size);
        rows = std::max(rows, counts[c]);
    }
    std::string csv = kHeaderStart;
    for (const char* name : kColumnNames)
        csv += std::string(",") + name;
    csv += '\n';
    csv.reserve(csv.size() + rows * 32);
    char cell[16];
    for (size_t i = 0; i < rows; ++i) {
        csv += std::to_string(i);
        for (size_t c = 0; c < kChannelColumns; ++c) {
            csv += ',';
            // The comma is written before this test, so a channel that has run out keeps its empty
            // cell and later columns stay in place.
            if (i < counts[c]) {
                size_t byte = static_cast<size_t>(kChannels[c].offset) + 2 * i;
                int n = std::snprintf(cell, sizeof cell, "%d", sampleAt(log, byte));
                csv.append(cell, static_cast<size_t>(n));
            }
        }
        csv += '\n';
    }
    return csv;
}

ExportResult ExportArdoLog(const std::string& name, const std::string& outDir) {
    std::string stored = StoredFileName(name);
    std::string bytes;
    ExportResult result;
    // A failed read returns here with the problem it filled in, and nothing is published.
    if (!ReadStoredFile(stored, kTransferBufferSize, bytes, result.problem))
        return result;
    std::string csv = ChannelsAsCsv(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return PublishExport(csv, ExportNameOf(stored, kCsvSuffix), outDir);
}

} // namespace nuv
