// Settings files of any content: reading never crashes or hangs, answers fit
// their buffers, and a value that was written reads back as written while the
// other settings keep theirs.
//
// Input: one byte (answer buffer size), then section, key and value separated
// by NUL bytes, then the file's contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/settings.h"

namespace {

// Empty until IniPath first runs; removeWorkDir reads it at exit.
std::string workDir;

// libFuzzer ends a timed run with exit(): the directory goes then.
void removeWorkDir() {
    // The overload with an error code keeps a failed removal from throwing during exit.
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

const std::string& IniPath() {
    // The static initializer runs once per process, so all inputs share one directory and one file
    // path.
    static const std::string path = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        // mkdtemp replaces the six X in place, so workDir holds the real directory name
        // afterwards.
        workDir = std::string(base) + "/nuv-fuzz-settings-XXXXXX";
        if (mkdtemp(workDir.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        // Registered after workDir was constructed, so the handler runs before that string is
        // destroyed.
        std::atexit(removeWorkDir);
        return workDir + "/KV318COM.INI";
    }();
    return path;
}

std::string_view TakeField(std::string_view& in) {
    size_t nul = in.find('\0');
    // A field keeps at most 64 bytes, but the input advances past the whole field and its NUL: 100
    // bytes before a NUL give the first 64, and the other 36 are dropped. Without a NUL the rest
    // of the input is used up and the file's contents are empty.
    std::string_view field = in.substr(0, std::min<size_t>(nul, 64));
    in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
    return field;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters by hand, so the result does not depend on the locale.
        char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

std::string Get(const std::string& section, const std::string& key, int16_t size, const char* ini) {
    char out[256];
    // The fill makes a write past the given size visible: out[size] must still be Z afterwards.
    std::memset(out, 'Z', sizeof out);
    int16_t n =
        nuv::GetPrivateProfileString(section.c_str(), key.c_str(), "(default)", out, size, ini);
    // n has to stay below size because the terminator takes one byte of the buffer.
    Check(n >= 0 && n < size, "the answer fits the buffer");
    Check(out[n] == '\0' && std::strlen(out) == static_cast<size_t>(n), "the length is returned");
    Check(size == 255 || out[size] == 'Z', "nothing beyond the buffer is written");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // Gives 1 to 255, never 0: a byte of 254 gives 255, and 255 wraps to 1. The answer therefore
    // fits the 256 bytes in Get.
    const int16_t answerSize = static_cast<int16_t>(1 + data[0] % 255);
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    // Each call moves the view forward, so the order of these three lines fixes the input layout;
    // what is left in the view becomes the file. The copies into strings supply the terminators
    // that c_str() needs.
    std::string section(TakeField(in));
    std::string key(TakeField(in));
    std::string value(TakeField(in));
    const std::string& ini = IniPath();

    // Opening for writing truncates, and binary mode keeps the fuzzed bytes as they are.
    FILE* f = std::fopen(ini.c_str(), "wb");
    Check(f != nullptr, "the temporary file opens");
    std::fwrite(in.data(), 1, in.size(), f);
    std::fclose(f);

    Get(section, key, answerSize, ini.c_str());
    nuv::GetPrivateProfileInt(section.c_str(), key.c_str(), 1, ini.c_str());
    // Read before the write below, so that a change to an unrelated setting can be noticed.
    const std::string probeBefore = Get("Communication", "COM", 255, ini.c_str());
    // When the fuzzed names mean the probe itself, its value is expected to change. Blanks around
    // the names and letter case are ignored in deciding this.
    const bool probeIsTarget =
        EqualIgnoringCase(Trim(section), "Communication") && EqualIgnoringCase(Trim(key), "COM");

    // A refused write is no failure; the read-back is checked just for writes that report success.
    if (nuv::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), ini.c_str())) {
        // Blanks around the value are not expected back. 254 is what a 255-byte answer holds
        // besides its terminator; fields of at most 64 bytes stay below it.
        std::string expected(Trim(value).substr(0, 254));
        Check(Get(section, key, 255, ini.c_str()) == expected, "a written value reads back");
        if (!probeIsTarget) {
            Check(Get("Communication", "COM", 255, ini.c_str()) == probeBefore,
                  "other settings keep their values");
        }
    }
    // First bytes from 128 up also exercise deletion. As in the Windows call, a null value deletes
    // the key and a null key the section, so the key goes while its section may still exist.
    if ((data[0] & 0x80) != 0) {
        nuv::WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, ini.c_str());
        nuv::WritePrivateProfileString(section.c_str(), nullptr, nullptr, ini.c_str());
    }
    // The file goes after each input, while the directory stays for the next one.
    unlink(ini.c_str());
    return 0;
}
