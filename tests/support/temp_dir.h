// A fresh directory for one test, /tmp/nuv-<label>-XXXXXX (or under another base),
// removed with everything in it afterwards, also what the test made read-only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#else
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nuv::testing {

// A path written with slashes, with this system's separators (backslashes on Windows).
inline std::string HostSeparators(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        c = c == '/' ? '\\' : c;
#endif
    return path;
}

// Sets (value not null) or removes an environment variable.
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : ""); // "" removes it
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A new directory named pattern with its XXXXXX made unique; empty on failure.
inline std::string MakeUniqueDirectory(std::string pattern) {
#ifdef _WIN32
    static unsigned counter = 0;
    std::string stem = pattern.substr(0, pattern.size() - 6);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = stem + std::to_string(_getpid()) + "-" + std::to_string(++counter);
        std::error_code error;
        if (std::filesystem::create_directory(name, error))
            return name;
    }
    return "";
#else
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? pattern : "";
#endif
}

class TempDir {
  public:
    explicit TempDir(const std::string& label = "test", const std::string& base = "") {
        std::filesystem::path under =
            base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
        std::string pattern = (under / ("nuv-" + label + "-XXXXXX")).string();
        path_ = MakeUniqueDirectory(pattern);
        EXPECT_FALSE(path_.empty()) << pattern;
    }
    ~TempDir() {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const {
        return path_ + HostSeparators("/" + name);
    }

  private:
    std::string path_;
};

// A base for TempDir in memory (/dev/shm, a tmpfs), else "" (the usual temporary
// directory). Tests that time the program's own path keep its files there: a save
// flushed to a disk that other work keeps busy waits for that work.
inline std::string MemoryBase() {
#ifdef _WIN32
    return "";
#else
    struct statfs fs {};
    bool tmpfs =
        statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0;
    return tmpfs ? "/dev/shm" : "";
#endif
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        if (old != nullptr) {
            old_ = old;
            hadOld_ = true;
        }
        SetEnv(name, value);
    }
    ~ScopedEnv() { SetEnv(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

} // namespace nuv::testing
