/*
 * Runs ReadModuleDescription on small executables built in memory and on a path that does not
 * exist. NeFile's defaults give a well-formed file, and each case changes only the fields it is
 * about. bytes() lays the fields out, writeTemp puts them on disk, and the loop deletes the file
 * after its checks.
 */
#include "records/module_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace nuv;

namespace {

// Writes a small MZ/NE executable: relocation word at 24, NE header at 64 with
// the non-resident name table at 128, whose first entry is the description.
struct NeFile {
    uint16_t relocationWord = 64;
    uint16_t neHeader = 64;
    const char* signature = "NE";
    uint16_t nameTable = 128;
    std::string description = "NUV Data Transmision";
    int entryLength = -1; // the length byte; -1: the description's length
    size_t cutTo = 0;     // 0: the whole file

    std::vector<uint8_t> bytes() const {
        // The file ends with the description's last byte: 128 + 1 + 20 = 149 bytes by default.
        // nameTable must lie beyond the header fields written below, or they would fall outside
        // the vector.
        std::vector<uint8_t> file(nameTable + 1 + description.size(), 0);
        auto put16 = [&](size_t at, uint16_t v) {
            file[at] = static_cast<uint8_t>(v & 0xFF);
            file[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        file[0] = 'M';
        file[1] = 'Z';
        put16(24, relocationWord);
        put16(60, neHeader);
        file[neHeader] = static_cast<uint8_t>(signature[0]);
        file[neHeader + 1] = static_cast<uint8_t>(signature[1]);
        put16(neHeader + 44, nameTable);
        file[nameTable] = static_cast<uint8_t>(entryLength < 0 ? description.size() : entryLength);
        for (size_t i = 0; i < description.size(); ++i)
            file[nameTable + 1 + i] = static_cast<uint8_t>(description[i]);
        // Cutting comes last, so every field is first written at its full offset.
        if (cutTo != 0)
            file.resize(cutTo);
        return file;
    }
};

std::string writeTemp(const std::vector<uint8_t>& bytes) {
    // mkstemp replaces the X's in place, so this must be a writable array.
    char path[] = "/tmp/nuv-ne-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

} // namespace

TEST(ModuleDescription, ResultsForEachKindOfFile) {
    struct Case {
        const char* what;
        NeFile file;
        int16_t expected;
    };
    NeFile plain;
    NeFile long98;
    long98.description = std::string(98, 'T');
    NeFile long99;
    long99.description = std::string(99, 'T');
    NeFile empty;
    empty.description = "";
    NeFile dos;
    dos.relocationWord = 0x1E;
    NeFile notNe;
    notNe.signature = "PE";
    NeFile short25;
    // Keeps only the low byte of the word at 24.
    short25.cutTo = 25;
    NeFile lyingTable;
    lyingTable.nameTable = 60000; // past the end of the file
    lyingTable.description = "x";
    // The header and its table offset at 108 survive the cut; the table itself does not.
    lyingTable.cutTo = 200;
    NeFile cutEntry;
    // The length byte promises 50 characters, but the file ends after 20.
    cutEntry.entryLength = 50;
    cutEntry.description = "only twenty bytes...";
    const Case cases[] = {
        {"a description", plain, 20},       {"98 characters fit", long98, 98},
        {"99 do not", long99, -12},         {"empty entry", empty, 0},
        {"plain DOS program", dos, 0},      {"no NE signature", notNe, 0},
        {"25-byte file", short25, -3},      {"table past the end", lyingTable, -11},
        {"entry cut short", cutEntry, -13},
    };
    for (const Case& c : cases) {
        std::string path = writeTemp(c.file.bytes());
        // Room for 98 characters and the terminator; the old text exposes a call that leaves the
        // buffer untouched.
        char buffer[99] = "old";
        EXPECT_EQ(ReadModuleDescription(path.c_str(), buffer, sizeof buffer), c.expected) << c.what;
        if (c.expected > 0)
            EXPECT_EQ(std::string(buffer), c.file.description) << c.what;
        else
            EXPECT_STREQ(buffer, "") << c.what << ": the buffer is emptied";
        unlink(path.c_str());
    }
}

TEST(ModuleDescription, MissingFileIsMinusOne) {
    char buffer[99];
    EXPECT_EQ(ReadModuleDescription("/nonexistent/kv318com.exe", buffer, sizeof buffer), -1);
}
