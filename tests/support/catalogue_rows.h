// Reads the catalogue of receptions as a spreadsheet would: RFC 4180 rows of
// cells (the program writes no line break inside a cell).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/sha256.h"
#include "tests/support/temp_dir.h"

namespace nuv::testsupport {

inline std::vector<std::string> CsvCells(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Every line of the file but the header, each ended by CRLF, as cells; a line
// that does not end so comes back as one cell "unended: LINE".
inline std::vector<std::vector<std::string>> CatalogueRows(const std::string& path) {
    std::string text = testing::ReadFileBytes(path);
    std::vector<std::vector<std::string>> rows;
    size_t start = text.find("\r\n");
    if (start == std::string::npos)
        return rows;
    for (start += 2; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            rows.push_back({"unended: " + text.substr(start)});
            break;
        }
        rows.push_back(CsvCells(text.substr(start, end - start)));
        start = end + 2;
    }
    return rows;
}

// The catalogue's columns.
enum CatalogueColumn : size_t {
    ColumnStart,
    ColumnEnd,
    ColumnProgram,
    ColumnKind,
    ColumnPort,
    ColumnDevice,
    ColumnBytes,
    ColumnTestsAnnounced,
    ColumnTestsReceived,
    ColumnOutcome,
    ColumnFiles,
    ColumnHashes,
    ColumnUnsavedKeptIn,
    CatalogueColumns
};

// The words of a cell that lists files or hashes.
inline std::vector<std::string> CellWords(const std::string& cell) {
    std::vector<std::string> out;
    std::string word;
    for (char c : cell + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

// Each row's files are in dir with the hashes the row gives.
inline void ExpectHashesMatch(const std::vector<std::vector<std::string>>& rows,
                              const std::string& dir) {
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(row.size(), CatalogueColumns) << row[0];
        std::vector<std::string> files = CellWords(row[ColumnFiles]);
        std::vector<std::string> hashes = CellWords(row[ColumnHashes]);
        ASSERT_EQ(files.size(), hashes.size()) << row[ColumnFiles];
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Sha256OfFile(dir + "/" + files[i]), hashes[i]) << files[i];
    }
}

} // namespace nuv::testsupport
