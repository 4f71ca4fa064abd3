// The directories a test runs the program in: a fresh root under /tmp with the
// data directory nuv/ inside, named in NUV_DATA_DIR, and the settings file
// KV318COM.INI beside it (or in a directory of its own), named in NUV_INI, and
// the state directory state/ for reception journals, named in NUV_STATE_DIR.
// Everything under the root goes with the object (a TempDir).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nuv::testsupport {

class ProgramDirectories {
  public:
    // label names the root: /tmp/nuv-<label>-XXXXXX (or under base). settingsDir,
    // when given, is made under the root to hold the settings file.
    explicit ProgramDirectories(const std::string& label, const std::string& settingsDir = "",
                                const std::string& base = "")
        : root_(label, base), data_(root_ / "nuv"),
          settingsDir_(settingsDir.empty() ? root_.path() : root_ / settingsDir) {
        if (root_.path().empty())
            return;
        for (const std::string& dir : {data_, settingsDir_}) {
            std::error_code error;
            std::filesystem::create_directory(dir, error);
            EXPECT_FALSE(error) << dir << ": " << error.message();
        }
        testing::SetEnv("NUV_DATA_DIR", data_.c_str());
        testing::SetEnv("NUV_INI", settingsFile().c_str());
        // Reception journals go with the root too.
        testing::SetEnv("NUV_STATE_DIR", (root_ / "state").c_str());
    }

    const std::string& root() const { return root_.path(); }
    const std::string& data() const { return data_; }
    const std::string& settingsDir() const { return settingsDir_; }
    std::string settingsFile() const {
        return settingsDir_ + testing::HostSeparators("/KV318COM.INI");
    }

  private:
    testing::TempDir root_;
    std::string data_;
    std::string settingsDir_;
};

// Port n (COMn) of the program is the device named (a path or sim:...).
inline void SetPort(int n, const std::string& device) {
    testing::SetEnv(("NUV_COM" + std::to_string(n)).c_str(), device.c_str());
}

// No port of the program leads to a device until a test gives it one.
inline void SetNoPorts() {
    for (int n = 1; n <= 9; ++n)
        SetPort(n, "sim:no-such-device");
}

// Names of the entries of a directory, sorted; none when it cannot be read.
inline std::vector<std::string> EntryNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The data directory's own entries, without its folder of kept streams and the
// catalogue of receptions (transmissions.csv, which every reception appends to
// and which has tests of its own): the files the saves wrote.
inline std::vector<std::string> DataEntryNames(const std::string& dataDir) {
    std::vector<std::string> names = EntryNames(dataDir);
    std::erase(names, std::string("recovered"));
    std::erase(names, std::string("transmissions.csv"));
    return names;
}

// The streams kept in the data directory's recovered folder, by name.
inline std::vector<std::string> KeptNames(const std::string& dataDir) {
    return EntryNames(dataDir + "/recovered");
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace nuv::testsupport
