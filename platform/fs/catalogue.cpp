/*
 * Turns a finished job's CatalogueRow into one CSV line and adds it to the catalogue in the data
 * directory. AppendCatalogueRow has CatalogueLine build the whole text first, hashing the listed
 * files on the way, and only then does appendWhole open and lock the catalogue, so slow hashing
 * keeps no other writer waiting. Failures travel back as message text, with an empty string for
 * success.
 */
#include "platform/fs/catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/fs/sha256.h"
#include "platform/text/system_reason.h"

namespace nuv {
namespace {

// The names stand in the order of the cells in CatalogueLine: change both together. A catalogue
// that already has content keeps the header it was started with.
constexpr const char kHeader[] =
    "start,end,program,kind,port,device,bytes,tests announced,tests received,outcome,files,"
    "sha256,unsaved data kept in";

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01 the
    // year becomes 1969, with era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    // Division truncates toward zero; the 399 makes it round down for negative years.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string twoDigits(int n) {
    // Holds for 0 to 99 only.
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

bool formulaStart(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

std::string number(int64_t n) {
    return std::to_string(n);
}

std::string testsCell(int tests) {
    // A negative count leaves the cell empty, which keeps it apart from a real 0.
    return tests < 0 ? "" : number(tests);
}

// Names inside the data directory stand without it (a share is mounted under
// other names on other PCs); others as they are.
std::string shownName(const std::string& path) {
    std::string dir = DataDirectory();
    // The separator test keeps a sibling such as /data2/x from passing as inside /data.
    if (!dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
        host::IsPathSeparator(path[dir.size()]))
        return path.substr(dir.size() + 1);
    return path;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The reason in the language of the program's messages: the window shows it.
bool failed(int fd, std::string& reason) {
    // Read before close, which may overwrite errno.
    reason = SystemReason(errno);
    if (fd >= 0)
        close(fd);
    return false;
}

// The header first into a new (empty) file; a row that does not go in whole is
// taken out again, so no reader ever sees half a row.
bool appendWhole(const std::string& path, const std::string& text, std::string& reason) {
    int fd = host::Open(path, O_WRONLY | O_CREAT);
    if (fd < 0 || !host::LockFileWaiting(fd))
        return failed(fd, reason);
    // Taken under the lock: the end decides whether the header is due and is where a failed write
    // is cut back to.
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0)
        return failed(fd, reason);
    std::string all = (end == 0 ? CatalogueHeaderLine() : "") + text;
    size_t done = 0;
    while (done < all.size()) {
        auto n = write(fd, all.data() + done, static_cast<unsigned>(all.size() - done));
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so a full disk is reported for it.
            int err = n < 0 ? errno : ENOSPC;
            host::TruncateFile(fd, end);
            // The truncation may have changed errno, which failed reads.
            errno = err;
            return failed(fd, reason);
        }
        done += static_cast<size_t>(n);
    }
    if (!host::SyncData(fd))
        return failed(fd, reason);
    close(fd);
    return true;
}

} // namespace

std::string LocalTimeStamp(std::time_t when) {
    std::tm parts{};
    if (when == 0)
        return ""; // not known
    if (!host::LocalTime(when, parts))
        return "";
    // The local clock reading taken as UTC, less the true time, is the zone's offset: 14:00 local
    // at 12:00 UTC gives 7200 s, or 120 minutes, written +02:00.
    int64_t asIfUtc = daysFromCivil(parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                                    static_cast<unsigned>(parts.tm_mday)) *
                          86400 +
                      parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
    int64_t offsetMinutes = (asIfUtc - static_cast<int64_t>(when)) / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    // The sign is already taken, so the divisions below work on a positive number: -210 gives
    // -03:30.
    if (offsetMinutes < 0)
        offsetMinutes = -offsetMinutes;
    return std::to_string(parts.tm_year + 1900) + "-" + twoDigits(parts.tm_mon + 1) + "-" +
           twoDigits(parts.tm_mday) + "T" + twoDigits(parts.tm_hour) + ":" +
           twoDigits(parts.tm_min) + ":" + twoDigits(parts.tm_sec) + sign +
           twoDigits(static_cast<int>(offsetMinutes / 60)) + ":" +
           twoDigits(static_cast<int>(offsetMinutes % 60));
}

std::string CsvText(std::string_view text) {
    std::string cell;
    // A leading apostrophe makes a spreadsheet take the cell as text, not as a formula. It goes in
    // before the quoting, so -a,b becomes "'-a,b".
    if (!text.empty() && formulaStart(text[0]))
        cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CatalogueHeaderLine() {
    return std::string(kHeader) + "\r\n";
}

std::string CatalogueLine(const CatalogueRow& row) {
    std::vector<std::string> names;
    std::vector<std::string> hashes;
    for (const std::string& file : row.files) {
        names.push_back(shownName(file));
        std::string hash = Sha256OfFile(file);
        // The placeholder keeps the hashes in step with the names.
        hashes.push_back(hash.empty() ? "unreadable" : hash);
    }
    const std::string cells[] = {
        CsvText(LocalTimeStamp(row.started)),
        CsvText(LocalTimeStamp(row.ended)),
        CsvText(row.program),
        CsvText(row.kind),
        CsvText(row.port),
        CsvText(row.device),
        number(row.bytes),
        testsCell(row.testsAnnounced),
        testsCell(row.testsReceived),
        CsvText(row.outcome),
        CsvText(joined(names)),
        CsvText(joined(hashes)),
        CsvText(row.unsavedKeptIn),
    };
    std::string line;
    for (size_t i = 0; i < std::size(cells); ++i)
        line += (i == 0 ? "" : ",") + cells[i];
    return line + "\r\n";
}

std::string CataloguePath() {
    return JoinHostPath(DataDirectory(), kCatalogueName);
}

std::string AppendCatalogueRow(const CatalogueRow& row) {
    std::string reason;
    // An empty reason would read as success to the caller, so a general text takes its place.
    if (!appendWhole(CataloguePath(), CatalogueLine(row), reason))
        return reason.empty() ? InMessageLanguage("cannot be written", "nie można go zapisać")
                              : reason;
    return "";
}

} // namespace nuv
