/*
 * Runs the user's command for saved files one at a time, driven by the event loop. RunOnSaved
 * queues a file list and calls startNext, which starts a program if none is running; when it ends,
 * onEnd writes the result to the diary and calls startNext again. The single onSaved object holds
 * the settings, the queue and the running program, and the functions use it without locking, so
 * they belong on one thread.
 */
#include "app/on_saved.h"

#include <deque>

#include "platform/events/reactor.h"
#include "platform/fs/files.h"
#include "platform/fs/host.h"
#include "platform/fs/journal.h"
#include "platform/fs/paths.h"
#include "platform/ui/process.h"

namespace nuv {
namespace {

// What the command printed that the diary takes; the rest is counted.
constexpr int32_t kMaxOutputShown = 16 * 1024;

// A negative running means that no program runs. The waiting lists do not include the one in
// progress, and overLimit tells onEnd that the timer caused the end.
struct OnSaved {
    std::string program;
    void (*say)(const std::string&) = nullptr;
    int64_t limitMs = kOnSavedLimitMs;
    std::deque<std::vector<std::string>> waiting;
    ui::ProgramId running = -1;
    events::TimerId limitTimer = -1;
    bool overLimit = false;
};
OnSaved onSaved;

void say(const std::string& details) {
    if (onSaved.say != nullptr)
        onSaved.say(details);
}

// The process id keeps two processes from sharing the file. Within one process the name is used
// again for each run, so tellOutput must read and remove the file before the next start.
std::string outputPath() {
    return JoinHostPath(StateDirectory(), "on-saved-" + std::to_string(host::ProcessId()) + ".out");
}

// The command's output, a diary line for each of its lines.
void tellOutput() {
    std::string path = outputPath();
    HFILE file = _lopen(path.c_str(), READ);
    if (file == HFILE_ERROR)
        return;
    std::string text(kMaxOutputShown, '\0');
    int32_t n = _hread(file, text.data(), kMaxOutputShown);
    int64_t size = _llseek(file, 0, FILE_END);
    _lclose(file);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        say("| " + line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    // The size comes from seeking to the end, not from the bytes read: of 20000 bytes, 16384 are
    // shown and 3616 reported as left out.
    if (size > kMaxOutputShown)
        say("| ... " + std::to_string(size - kMaxOutputShown) + " more bytes not shown");
    host::RemoveFile(path);
}

// "10 min", "1.5 s".
std::string limitText(int64_t ms) {
    if (ms % 60000 == 0)
        return std::to_string(ms / 60000) + " min";
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps leading zeros: 1050 ms leaves 50, "1050" without its first digit is
        // "050", and the result is "1.05 s". The rest is not zero here, so the loop stops at a
        // digit.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

void startNext();

// running must be cleared before startNext, which otherwise returns at once and leaves the queue
// standing. The limit is tested before the status, because a program ended by the timer may also
// report a signal.
void onEnd(int status) {
    events::CancelTimer(onSaved.limitTimer);
    onSaved.limitTimer = -1;
    onSaved.running = -1;
    tellOutput();
    if (onSaved.overLimit)
        say("ended: it ran past its limit of " + limitText(onSaved.limitMs));
    else if (status < 0)
        say("ended by a signal");
    else
        say("exit " + std::to_string(status));
    onSaved.overLimit = false;
    startNext();
}

void startNext() {
    if (onSaved.running >= 0 || onSaved.waiting.empty())
        return;
    std::vector<std::string> words = {onSaved.program};
    std::vector<std::string>& files = onSaved.waiting.front();
    // Copied before pop_front, which destroys the list that files refers to.
    words.insert(words.end(), files.begin(), files.end());
    onSaved.waiting.pop_front();
    std::string reason;
    onSaved.running = ui::StartWatchedProgram(words, outputPath(), onEnd, reason);
    if (onSaved.running < 0) {
        say("cannot start " + onSaved.program + ": " + reason);
        // A failed start brings no onEnd call, so the next list is tried from here. Each pass has
        // removed one list, which bounds the recursion.
        startNext();
        return;
    }
    // The timer only marks the run and asks for its end; the diary line and the next start are
    // left to onEnd.
    onSaved.limitTimer = events::StartTimer(onSaved.limitMs, [] {
        onSaved.limitTimer = -1;
        onSaved.overLimit = true;
        ui::EndProgram(onSaved.running);
    });
}

} // namespace

void SetOnSavedCommand(const std::string& program, void (*sayLine)(const std::string&),
                       int64_t limitMs) {
    onSaved.program = program;
    onSaved.say = sayLine;
    onSaved.limitMs = limitMs;
}

void RunOnSaved(const std::vector<std::string>& files) {
    if (onSaved.program.empty() || files.empty())
        return;
    // The program in progress is not counted: with one running and 10 waiting, the next save is
    // skipped.
    if (onSaved.waiting.size() >= kOnSavedMaxWaiting) {
        say("skipped: " + std::to_string(kOnSavedMaxWaiting) + " wait already");
        return;
    }
    onSaved.waiting.push_back(files);
    startNext();
}

void StopOnSaved() {
    if (!onSaved.waiting.empty())
        say(std::to_string(onSaved.waiting.size()) + " waiting not run: the station stops");
    onSaved.waiting.clear();
}

} // namespace nuv
