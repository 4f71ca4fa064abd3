// POSIX backend of journal.h: one file per reception, created exclusively with
// mode 0600 and locked with flock while its writer lives; a writer thread that
// sleeps on a condition variable until bytes are handed to it, writes them and
// calls fdatasync.
#include "platform/fs/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/fs/fs_detail.h"

namespace nuv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kJournalPrefix[] = "journal-";
constexpr char kJournalSuffix[] = ".nuvj";
constexpr char kMagic[] = "NUVJ1";
constexpr char kUnreadyPrefix[] = ".new-"; // a journal before its header is written
// Bytes are handed on this long after the first of them arrived, so that the
// write and the flush are done well within kJournalFlushDelayMs.
constexpr int64_t kHandOffMs = kJournalFlushDelayMs / 2;
// A journal holds one reception: far less than this.
constexpr off_t kLargestJournal = 64 << 20;

// The writer thread of the open journal and what it shares with the program's thread.
struct Writer {
    std::mutex mutex;
    std::condition_variable wake;   // bytes handed on, or stop
    std::condition_variable synced; // everything handed on is on the disk
    std::vector<uint8_t> handedOn;
    bool busy = false;
    bool stop = false;
    bool failed = false;
    int fd = -1;
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !handedOn.empty(); });
            if (handedOn.empty() && stop) {
                return;
            }
            std::vector<uint8_t> bytes;
            bytes.swap(handedOn);
            busy = true;
            lock.unlock();
            bool ok = WriteAndSync(bytes);
            lock.lock();
            busy = false;
            failed = failed || !ok;
            synced.notify_all();
        }
    }

    bool WriteAndSync(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return fdatasync(fd) == 0;
    }

    void HandOn(std::vector<uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        handedOn.insert(handedOn.end(), bytes.begin(), bytes.end());
        bytes.clear();
        wake.notify_one();
    }

    bool WaitUntilSynced() {
        std::unique_lock<std::mutex> lock(mutex);
        synced.wait(lock, [this] { return handedOn.empty() && !busy; });
        return !failed;
    }

    // Stops the thread once everything handed on is written; closes the file.
    void Stop() {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
                wake.notify_one();
            }
            thread.join();
        }
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
        stop = false;
        failed = false;
        handedOn.clear();
    }

    ~Writer() { Stop(); }
};

// The open journal, on the program's thread.
struct OpenJournal {
    std::string path;
    std::vector<uint8_t> kept;
    Clock::time_point firstKept;
};

Writer writer;
OpenJournal journal;
unsigned journalCounter = 0;

std::string ReasonOf(int errorNumber) {
    return std::strerror(errorNumber);
}

// Creates dir and its missing parents, each private to the owner.
bool MakePrivateDirectories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    std::string parent = fs_detail::DirectoryOf(dir);
    if (parent != dir && parent != "." && parent != "/" && !MakePrivateDirectories(parent)) {
        return false;
    }
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A state directory of our own that others can read is closed to them; a
// shared one (sticky, like /tmp) is left as it is.
void MakePrivate(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_ISVTX) == 0 &&
        (st.st_mode & 0077) != 0) {
        chmod(dir.c_str(), 0700);
    }
}

std::string HeaderLine(const JournalHeader& header) {
    return std::string(kMagic) + " kind=" + header.kind + " port=" + header.port +
           " start=" + std::to_string(header.startTime) + "\n";
}

std::string FieldOf(const std::string& line, const std::string& name) {
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) {
        return {};
    }
    at += name.size() + 2;
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The header and the bytes after it; false for a file that is no journal.
bool ParseJournal(const std::vector<uint8_t>& file, JournalHeader& header,
                  std::vector<uint8_t>& bytes) {
    if (file.empty()) {
        return false;
    }
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(file.data(), '\n', file.size()));
    if (end == nullptr) {
        return false;
    }
    std::string line(file.data(), end);
    if (line.rfind(kMagic, 0) != 0) {
        return false;
    }
    header.kind = FieldOf(line, "kind");
    header.port = FieldOf(line, "port");
    header.startTime = std::strtoll(FieldOf(line, "start").c_str(), nullptr, 10);
    bytes.assign(end + 1, file.data() + file.size());
    return !header.kind.empty();
}

bool ReadAll(int fd, std::vector<uint8_t>& file) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestJournal) {
        return false;
    }
    file.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < file.size()) {
        ssize_t n = pread(fd, file.data() + done, file.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsJournalName(const char* name) {
    size_t length = std::strlen(name);
    size_t suffix = sizeof kJournalSuffix - 1;
    return std::strncmp(name, kJournalPrefix, sizeof kJournalPrefix - 1) == 0 && length > suffix &&
           std::strcmp(name + length - suffix, kJournalSuffix) == 0;
}

void RemoveIfUnlocked(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlink(path.c_str());
    }
    close(fd);
}

// Recovers one journal whose lock can be taken.
void RecoverOne(const std::string& path, const std::vector<std::string>& kinds,
                const std::function<bool(const JournalHeader&, const std::vector<uint8_t>&,
                                         const std::string&)>& recover) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::vector<uint8_t> file;
    JournalHeader header;
    std::vector<uint8_t> bytes;
    bool ours =
        flock(fd, LOCK_EX | LOCK_NB) == 0 && ReadAll(fd, file) && ParseJournal(file, header, bytes);
    bool kindWanted = false;
    for (const std::string& kind : kinds) {
        kindWanted = kindWanted || kind == header.kind;
    }
    if (ours && kindWanted && (bytes.empty() || recover(header, bytes, path))) {
        unlink(path.c_str());
    }
    close(fd);
}

} // namespace

std::string JournalStartText(const JournalHeader& header) {
    std::time_t when = static_cast<std::time_t>(header.startTime);
    char text[32] = "?";
    std::tm parts{};
    if (localtime_r(&when, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    }
    return text;
}

std::string StateDirectory() {
    const char* named = std::getenv("NUV_STATE_DIR");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return fs_detail::JoinPath(xdg, "nuv");
    }
    return fs_detail::JoinPath(fs_detail::HomeDirectory(), ".local/state/nuv");
}

bool JournalOpen(const JournalHeader& header, std::string& reason) {
    JournalClose();
    std::string dir = StateDirectory();
    if (!MakePrivateDirectories(dir)) {
        reason = dir + ": " + ReasonOf(errno);
        return false;
    }
    MakePrivate(dir);
    std::string name = std::to_string(getpid()) + "-" + std::to_string(header.startTime) + "-" +
                       std::to_string(++journalCounter) + kJournalSuffix;
    std::string path = fs_detail::JoinPath(dir, kJournalPrefix + name);
    // Made, locked and given its header under another name first: a starting
    // instance never sees a journal that is not locked by its living writer.
    std::string unready = fs_detail::JoinPath(dir, kUnreadyPrefix + name);
    int fd = open(unready.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = unready + ": " + ReasonOf(errno);
        return false;
    }
    std::string line = HeaderLine(header);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        rename(unready.c_str(), path.c_str()) != 0) {
        reason = path + ": " + ReasonOf(errno);
        unlink(unready.c_str());
        close(fd);
        return false;
    }
    journal.path = path;
    journal.kept.clear();
    writer.fd = fd;
    writer.thread = std::thread([] { writer.Run(); });
    return true;
}

bool JournalIsOpen() {
    return writer.fd >= 0;
}

void JournalAppend(const uint8_t* bytes, size_t count) {
    if (writer.fd < 0 || count == 0) {
        return;
    }
    if (journal.kept.empty()) {
        journal.firstKept = Clock::now();
    }
    journal.kept.insert(journal.kept.end(), bytes, bytes + count);
}

int64_t JournalMsUntilFlush() {
    if (journal.kept.empty()) {
        return -1;
    }
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - journal.firstKept)
            .count();
    return waited >= kHandOffMs ? 0 : kHandOffMs - waited;
}

void JournalFlush() {
    if (writer.fd >= 0) {
        writer.HandOn(journal.kept);
    }
}

bool JournalSync() {
    if (writer.fd < 0) {
        return false;
    }
    writer.HandOn(journal.kept);
    return writer.WaitUntilSynced();
}

void JournalRemove() {
    if (writer.fd < 0) {
        return;
    }
    journal.kept.clear();
    writer.Stop();
    unlink(journal.path.c_str());
    journal.path.clear();
}

void JournalClose() {
    if (writer.fd < 0) {
        return;
    }
    writer.HandOn(journal.kept);
    writer.Stop();
    journal.path.clear();
}

void RecoverJournals(const std::vector<std::string>& kinds,
                     const std::function<bool(const JournalHeader&, const std::vector<uint8_t>&,
                                              const std::string&)>& recover) {
    std::string dir = StateDirectory();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (IsJournalName(e->d_name)) {
            names.push_back(e->d_name);
        } else if (std::strncmp(e->d_name, kUnreadyPrefix, sizeof kUnreadyPrefix - 1) == 0) {
            RemoveIfUnlocked(fs_detail::JoinPath(dir, e->d_name)); // its run died as it began
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end()); // a stable order from one start to the next
    for (const std::string& name : names) {
        RecoverOne(fs_detail::JoinPath(dir, name), kinds, recover);
    }
}

} // namespace nuv
