/*
 * Reads and changes single values of INI settings files, and decides where the program's own
 * settings file lives. Reads load the whole file and search its text without taking a lock.
 * Changes go through ChangeFile, which holds a lock on the directory while it reads the text,
 * edits it and has ReplaceFile rename a finished new file over the old one, so a reader meets
 * either the old contents or the new. SettingsFilePath picks the path from the environment, the
 * program's directory or the user's settings directory, in that order.
 */
#include "platform/fs/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/ini_text.h"
#include "platform/fs/module.h"
#include "platform/fs/paths.h"

namespace nuv {

namespace {

constexpr const char* kSettingsFileName = "KV318COM.INI";

// Settings files are small; anything larger is not one and is not rewritten.
constexpr int64_t kMaxSettingsFileSize = 16 * 1024 * 1024;

// Missing and Failed are kept apart for ChangeFile: a missing file counts as empty text and may be
// created, while one that could not be read must not be replaced, or its contents would be lost.
enum class ReadResult { Ok, Missing, Failed };

// Reads the whole of a regular file. A missing file is not a failure; a device,
// a FIFO or a directory is never read (it could block or never end).
ReadResult ReadWholeFile(const std::string& path, std::string* text, unsigned* permissions) {
    text->clear();
    // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer; the type is
    // checked afterwards on the open descriptor, so the file tested is the file read.
    int fd = host::Open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFileSize) {
        close(fd);
        return ReadResult::Failed;
    }
    if (permissions != nullptr) {
        *permissions = host::FileMode(fd);
    }
    char chunk[8192];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) {
            break;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::Ok;
}

// A write may take only part of the text, so done moves on by what was accepted. An interrupted
// write is repeated; a result of zero ends the loop as a failure instead of spinning.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        int64_t n = host::Write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes text to a new file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& text,
                 std::optional<unsigned> permissions) {
    // The new file lies in the same directory because a rename cannot cross file systems. For
    // KV318COM.INI, process 1234 first tries ".KV318COM.INI.new1234-0".
    std::string base = fs_detail::JoinPath(fs_detail::DirectoryOf(path),
                                           "." + fs_detail::BaseNameOf(path) + ".new");
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = base + std::to_string(host::ProcessId()) + "-" + std::to_string(attempt);
        fd = host::Open(temp, O_WRONLY | O_CREAT | O_EXCL);
        // Only a name already in use is worth another number; any other error would come back with
        // each attempt.
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, text);
    if (ok && permissions) {
        ok = host::SetFileMode(fd, *permissions);
    }
    // The contents are synced before the rename, so the final name does not come to stand for data
    // that is not yet on the disk.
    ok = ok && host::SyncFile(fd);
    // close stands on the left so that it runs even when an earlier step has failed.
    ok = (close(fd) == 0) && ok;
    ok = ok && host::RenameReplacing(temp, path);
    if (!ok) {
        host::RemoveFile(temp);
    }
    return ok;
}

// The file a settings name stands for; a symbolic link is followed so that the
// link stays and its target gets the new contents.
std::optional<std::string> SettingsTarget(const char* iniPath) {
    if (iniPath == nullptr || iniPath[0] == '\0') {
        return std::nullopt;
    }
    std::optional<std::string> path = MapDosName(iniPath);
    if (!path) {
        return std::nullopt;
    }
    return host::FollowLink(*path);
}

// A null key removes the whole section, a null value removes one key, and otherwise the key is
// set.
bool ChangeFile(const std::string& path, const char* section, const char* key, const char* value) {
    // Writers of one directory take turns, so two instances changing different
    // keys at once do not lose one change.
    intptr_t lock = host::LockDirectory(fs_detail::DirectoryOf(path));
    if (lock < 0) {
        return false;
    }
    std::string text;
    unsigned permissions = 0;
    // Read only once the lock is held: text read earlier could lack another instance's change, and
    // writing it back would undo that change.
    ReadResult read = ReadWholeFile(path, &text, &permissions);
    bool ok = read != ReadResult::Failed;
    if (ok) {
        std::string changed;
        if (key == nullptr) {
            changed = ini::RemoveSection(text, section);
        } else if (value == nullptr) {
            changed = ini::SetValue(text, section, key, std::nullopt);
        } else {
            changed = ini::SetValue(text, section, key, std::string_view(value));
        }
        bool same = changed == text; // also: nothing to remove from a missing file
        if (!same) {
            // Stays empty for a missing file, which has no permissions to carry over; the new file
            // then keeps those it was created with.
            std::optional<unsigned> keep;
            if (read == ReadResult::Ok) {
                keep = permissions;
            }
            ok = ReplaceFile(path, changed, keep);
        }
    }
    host::UnlockDirectory(lock);
    return ok;
}

std::optional<std::string> ReadSetting(const char* section, const char* key, const char* iniPath) {
    if (section == nullptr || key == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> path = SettingsTarget(iniPath);
    std::string text;
    if (!path || ReadWholeFile(*path, &text, nullptr) != ReadResult::Ok) {
        return std::nullopt;
    }
    std::optional<std::string_view> value = ini::FindValue(text, section, key);
    if (!value) {
        return std::nullopt;
    }
    // Copied into a string of its own because text, the buffer that was searched, ends with this
    // function.
    return std::string(*value);
}

// Takes an optional sign and the digits right after it, modulo 65536, and stops at the first other
// character: "12ab" gives 12, "ab" gives 0, "-1" gives 65535 and "70000" gives 4464.
uint16_t LeadingNumber(const std::string& value) {
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    uint16_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = static_cast<uint16_t>(n * 10u + static_cast<unsigned>(value[i] - '0'));
    }
    return negative ? static_cast<uint16_t>(0u - n) : n;
}

} // namespace

int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                char* out, int16_t size, const char* iniPath) {
    if (out == nullptr || size <= 0) {
        return 0;
    }
    std::optional<std::string> value = ReadSetting(section, key, iniPath);
    const char* answer = value ? value->c_str() : (defaultValue ? defaultValue : "");
    // One byte is reserved for the terminator: with size 8, "COM1:9600" is cut to "COM1:96" and 7
    // is returned. With size 1 only the terminator is written.
    size_t n = strnlen(answer, static_cast<size_t>(size - 1));
    std::memmove(out, answer, n); // the default may lie in out itself
    out[n] = '\0';
    return static_cast<int16_t>(n);
}

uint16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue,
                              const char* iniPath) {
    std::optional<std::string> value = ReadSetting(section, key, iniPath);
    // The default stands in only when no value can be read; a value that is present but has no
    // leading digits gives 0.
    if (!value) {
        return static_cast<uint16_t>(defaultValue);
    }
    return LeadingNumber(*value);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* iniPath) {
    // Checked before the path is even resolved, so a refused name or value leaves the file
    // untouched. Null key and null value pass, as they ask for a removal.
    if (section == nullptr || !ini::IsWritableSection(section) ||
        (key != nullptr && !ini::IsWritableKey(key)) ||
        (value != nullptr && !ini::IsWritableValue(value))) {
        return 0;
    }
    std::optional<std::string> path = SettingsTarget(iniPath);
    if (!path) {
        return 0;
    }
    return ChangeFile(*path, section, key, value) ? 1 : 0;
}

bool IsInstalledLayout(const std::string& programDir) {
    if (fs_detail::BaseNameOf(programDir) != "bin") {
        return false;
    }
    // For "/usr/bin" the prefix is "/usr", and the mark is looked for in "/usr/share/nuv".
    std::string prefix = fs_detail::DirectoryOf(programDir);
    std::string mark =
        fs_detail::JoinPath(fs_detail::JoinPath(prefix, "share/nuv"), kInstalledLayoutMark);
    return host::Exists(mark);
}

std::string SettingsFilePath() {
    const char* env = std::getenv("NUV_INI");
    if (env != nullptr && env[0] != '\0') {
        return env;
    }
    std::string module = GetModuleFileName();
    std::string dir = module.empty() ? std::string() : fs_detail::DirectoryOf(module);
    // The program's own directory serves only if it is known, not an installed layout and
    // writable; otherwise the user's directory is used and created if needed.
    if (dir.empty() || IsInstalledLayout(dir) || !host::CanWriteDirectory(dir)) {
        dir = host::UserSettingsDirectory();
        fs_detail::MakeDirectories(dir);
    }
    // A file already stored in other letter case, such as "kv318com.ini", keeps its spelling, so
    // no second settings file appears beside it.
    std::string name = fs_detail::FindEntryIgnoringCase(dir, kSettingsFileName);
    return fs_detail::JoinPath(dir, name.empty() ? kSettingsFileName : name);
}

// Asking for the directory can also create it, since SettingsFilePath makes the user's directory
// when it falls back to that.
std::string SettingsDirectory() {
    return fs_detail::DirectoryOf(SettingsFilePath());
}

} // namespace nuv
