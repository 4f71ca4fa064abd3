// The directories a test runs the program in: a fresh root under /tmp with the
// data directory nuv/ inside, named in NUV_DATA_DIR, and the settings file
// KV318COM.INI beside it (or in a directory of its own), named in NUV_INI.
// Everything under the root goes with the object, also what a test made
// read-only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nuv::testsupport {

class ProgramDirectories {
  public:
    // label names the root: /tmp/nuv-<label>-XXXXXX. settingsDir, when given, is
    // made under the root to hold the settings file.
    explicit ProgramDirectories(const std::string& label, const std::string& settingsDir = "") {
        std::string pattern = "/tmp/nuv-" + label + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make " << pattern;
            return;
        }
        root_ = pattern;
        data_ = root_ + "/nuv";
        settingsDir_ = settingsDir.empty() ? root_ : root_ + "/" + settingsDir;
        for (const std::string& dir : {data_, settingsDir_}) {
            std::error_code error;
            std::filesystem::create_directory(dir, error);
            EXPECT_FALSE(error) << dir << ": " << error.message();
        }
        setenv("NUV_DATA_DIR", data_.c_str(), 1);
        setenv("NUV_INI", settingsFile().c_str(), 1);
    }
    ~ProgramDirectories() {
        if (root_.empty())
            return;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    ProgramDirectories(const ProgramDirectories&) = delete;
    ProgramDirectories& operator=(const ProgramDirectories&) = delete;

    const std::string& root() const { return root_; }
    const std::string& data() const { return data_; }
    const std::string& settingsDir() const { return settingsDir_; }
    std::string settingsFile() const { return settingsDir_ + "/KV318COM.INI"; }

  private:
    std::string root_;
    std::string data_;
    std::string settingsDir_;
};

// Port n (COMn) of the program is the device named (a path or sim:...).
inline void SetPort(int n, const std::string& device) {
    setenv(("NUV_COM" + std::to_string(n)).c_str(), device.c_str(), 1);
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

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace nuv::testsupport
