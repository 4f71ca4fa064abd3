// The reception journal: one file per reception, created exclusively (private
// to the owner on POSIX systems) and locked while its writer lives; a writer
// thread that sleeps on a condition variable until bytes are handed to it,
// writes them and flushes them to the disk. The thread starts with the first
// hand-off: a reception that ends and is saved before its bytes are due to be
// handed on needs none, and one that syncs first writes them itself. The
// system's calls are those of host.h.
#include "platform/fs/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/text/system_reason.h"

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
// What the bytes kept before a hand-off get room for at once: more than a
// reception's buffer holds.
constexpr size_t kKeptRoom = 512 * 1024;
// A journal holds one reception: far less than this.
constexpr int64_t kLargestJournal = 64 << 20;

// The writer thread of the open journal and what it shares with the program's thread.
struct Writer {
    std::mutex mutex;
    std::condition_variable wake;   // bytes handed on, or stop
    std::condition_variable synced; // everything handed on is on the disk
    std::vector<uint8_t> handedOn;
    bool busy = false;
    bool stop = false;
    bool failed = false;
    int failedErrno = 0;                 // the first failure's
    std::atomic<bool> anyFailure{false}; // asked after every receiver call: no lock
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
            int error = errno;
            lock.lock();
            busy = false;
            Note(ok, error);
            synced.notify_all();
        }
    }

    bool WriteAndSync(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            auto n = host::Write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n == 0) {
                    errno = ENOSPC;
                }
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return host::SyncData(fd);
    }

    // The outcome of a write: the first failure's reason is kept.
    void Note(bool ok, int error) {
        if (!ok && !failed) {
            failedErrno = error != 0 ? error : EIO;
            anyFailure = true;
        }
        failed = failed || !ok;
    }

    // Written here and now, on the caller's thread (no writer runs).
    void WriteHere(std::vector<uint8_t>& bytes) {
        bool ok = WriteAndSync(bytes);
        Note(ok, errno);
        bytes.clear();
    }

    // Starts the thread unless it runs; false when the system gives none.
    bool Started() {
        if (thread.joinable()) {
            return true;
        }
        try {
            thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void HandOn(std::vector<uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        if (!Started()) {
            WriteHere(bytes); // without a thread: late, never lost
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (handedOn.empty()) {
            handedOn.swap(bytes); // the usual case: nothing is copied
        } else {
            handedOn.insert(handedOn.end(), bytes.begin(), bytes.end());
        }
        bytes.clear();
        wake.notify_one();
    }

    std::string Failure() {
        if (!anyFailure) {
            return {};
        }
        std::lock_guard<std::mutex> lock(mutex);
        return failed ? SystemReason(failedErrno) : std::string();
    }

    bool WaitUntilSynced() {
        if (!thread.joinable()) {
            return !failed;
        }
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
        failedErrno = 0;
        anyFailure = false;
        handedOn.clear();
    }

    ~Writer() { Stop(); }
};

// The open journal, on the program's thread.
struct OpenJournal {
    std::string path;
    std::vector<uint8_t> kept;
    Clock::time_point firstKept;
    bool roomReserved = false;
    std::string roomReason; // why not
};

Writer writer;
OpenJournal journal;
unsigned journalCounter = 0;

std::string ReasonOf(int errorNumber) {
    return SystemReason(errorNumber);
}

// The data directory is the last field and takes the rest of the line, so its
// path may hold spaces; only '%', CR and LF are written as %25, %0D, %0A.
std::string EscapedPath(const std::string& path) {
    std::string text;
    for (char c : path) {
        if (c == '%') {
            text += "%25";
        } else if (c == '\n') {
            text += "%0A";
        } else if (c == '\r') {
            text += "%0D";
        } else {
            text += c;
        }
    }
    return text;
}

std::string UnescapedPath(const std::string& text) {
    std::string path;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            std::string code = text.substr(i + 1, 2);
            if (code == "25" || code == "0A" || code == "0D") {
                path += code == "25" ? '%' : code == "0A" ? '\n' : '\r';
                i += 2;
                continue;
            }
        }
        path += text[i];
    }
    return path;
}

constexpr char kDirectoryField[] = " dir=";

std::string HeaderLine(const JournalHeader& header) {
    return std::string(kMagic) + " kind=" + header.kind + " port=" + header.port +
           " start=" + std::to_string(header.startTime) + kDirectoryField +
           EscapedPath(header.dataDirectory) + "\n";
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
    size_t dir = line.find(kDirectoryField);
    header.dataDirectory = dir == std::string::npos
                               ? ""
                               : UnescapedPath(line.substr(dir + sizeof kDirectoryField - 1));
    bytes.assign(end + 1, file.data() + file.size());
    return !header.kind.empty();
}

bool ReadAll(int fd, std::vector<uint8_t>& file) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestJournal) {
        return false;
    }
    file.resize(static_cast<size_t>(st.st_size));
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    size_t done = 0;
    while (done < file.size()) {
        auto n = read(fd, file.data() + done, static_cast<unsigned>(file.size() - done));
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
    int fd = host::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    if (host::TryLockFile(fd)) {
        host::RemoveFile(path);
    }
    close(fd);
}

// Two spellings of one directory: trailing separators do not count.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && host::IsPathSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

// Recovers one journal whose lock can be taken.
void RecoverOne(const std::string& path, const std::vector<std::string>& kinds,
                const std::string& dataDirectory, const RecoverJournal& recover,
                const JournalWaiting& waiting) {
    int fd = host::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    std::vector<uint8_t> file;
    JournalHeader header;
    std::vector<uint8_t> bytes;
    bool ours = host::TryLockFile(fd) && ReadAll(fd, file) && ParseJournal(file, header, bytes);
    bool kindWanted = false;
    for (const std::string& kind : kinds) {
        kindWanted = kindWanted || kind == header.kind;
    }
    bool forThisDirectory =
        header.dataDirectory.empty() ||
        WithoutTrailingSeparators(header.dataDirectory) == WithoutTrailingSeparators(dataDirectory);
    if (ours && kindWanted && !forThisDirectory) {
        waiting(header, bytes.size(), path);
    } else if (ours && kindWanted && (bytes.empty() || recover(header, bytes, path))) {
        host::RemoveFile(path); // before anyone is told: never recovered twice
    }
    close(fd);
}

} // namespace

std::string JournalStartText(const JournalHeader& header) {
    std::time_t when = static_cast<std::time_t>(header.startTime);
    char text[32] = "?";
    std::tm parts{};
    // A damaged header may hold any number: a journal is no older than 1970 and
    // no younger than the year 9999.
    if (host::LocalTime(when, parts) && parts.tm_year >= 70 && parts.tm_year <= 9999 - 1900) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    }
    return text;
}

std::string StateDirectory() {
    const char* named = std::getenv("NUV_STATE_DIR");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return host::DefaultStateDirectory();
}

bool JournalOpen(const JournalHeader& header, uint32_t room, std::string& reason) {
    JournalClose();
    std::string dir = StateDirectory();
    if (!host::MakePrivateDirectories(dir)) {
        reason = dir + ": " + ReasonOf(errno);
        return false;
    }
    std::string name = std::to_string(host::ProcessId()) + "-" + std::to_string(header.startTime) +
                       "-" + std::to_string(++journalCounter) + kJournalSuffix;
    std::string path = fs_detail::JoinPath(dir, kJournalPrefix + name);
    // Made, locked and given its header under another name first: a starting
    // instance never sees a journal that is not locked by its living writer.
    std::string unready = fs_detail::JoinPath(dir, kUnreadyPrefix + name);
    int fd = host::Open(unready, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = unready + ": " + ReasonOf(errno);
        return false;
    }
    std::string line = HeaderLine(header);
    if (!host::TryLockFile(fd) ||
        host::Write(fd, line.data(), line.size()) != static_cast<int64_t>(line.size()) ||
        !host::RenameReplacing(unready, path)) {
        reason = path + ": " + ReasonOf(errno);
        host::RemoveFile(unready);
        close(fd);
        return false;
    }
    journal.path = path;
    journal.kept.clear();
    journal.roomReserved = host::ReserveRoom(fd, static_cast<int64_t>(line.size()) + room);
    journal.roomReason = journal.roomReserved ? "" : ReasonOf(errno);
    writer.fd = fd;
    return true;
}

bool JournalIsOpen() {
    return writer.fd >= 0;
}

bool JournalRoomReserved(std::string& reason) {
    reason = journal.roomReason;
    return journal.roomReserved;
}

std::string JournalWriteFailure() {
    return writer.fd >= 0 ? writer.Failure() : std::string();
}

const std::string& JournalPath() {
    return journal.path;
}

void JournalAppend(const uint8_t* bytes, size_t count) {
    if (writer.fd < 0 || count == 0) {
        return;
    }
    if (journal.kept.empty()) {
        journal.firstKept = Clock::now();
        // Room for a whole reception at once: the bytes kept are never moved
        // as they grow (only the pages written are touched).
        journal.kept.reserve(std::max(count, kKeptRoom));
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
    if (!writer.thread.joinable()) {
        // Nothing was handed on yet: waiting for a thread to write would be no sooner.
        if (!journal.kept.empty()) {
            writer.WriteHere(journal.kept);
        }
        return !writer.failed;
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
    host::RemoveFile(journal.path);
    journal.path.clear();
}

void JournalClose() {
    if (writer.fd < 0) {
        return;
    }
    if (!writer.thread.joinable() && !journal.kept.empty()) {
        writer.WriteHere(journal.kept); // as the thread would, before it stops
    }
    writer.HandOn(journal.kept);
    writer.Stop();
    journal.path.clear();
}

void RecoverJournals(const std::vector<std::string>& kinds, const std::string& dataDirectory,
                     const RecoverJournal& recover, const JournalWaiting& waiting) {
    std::string dir = StateDirectory();
    std::vector<std::string> names;
    for (const std::string& entry : host::ListDirectory(dir)) {
        if (IsJournalName(entry.c_str())) {
            names.push_back(entry);
        } else if (entry.rfind(kUnreadyPrefix, 0) == 0) {
            RemoveIfUnlocked(fs_detail::JoinPath(dir, entry)); // its run died as it began
        }
    }
    std::sort(names.begin(), names.end()); // a stable order from one start to the next
    for (const std::string& name : names) {
        RecoverOne(fs_detail::JoinPath(dir, name), kinds, dataDirectory, recover, waiting);
    }
}

bool ParseJournalFile(const std::vector<uint8_t>& file, JournalHeader& header,
                      std::vector<uint8_t>& bytes) {
    return ParseJournal(file, header, bytes);
}

} // namespace nuv
