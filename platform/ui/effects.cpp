// Effects outside the windows: beeps, the cursor, message boxes, the ESC key,
// the file chooser and starting other programs. Each is recorded for tests and
// shown by the renderer.
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/ui/ui_detail.h"

extern char** environ;

namespace nuv {

namespace {

ui::Effects effects;
ui::Renderer* renderer = nullptr;
bool startPrograms = true;
std::function<std::string(std::string_view)> pathMapper;
std::string workingDirectory;

// Words apart at spaces and tabs; a part in double quotes is one word with its
// spaces (a file name with spaces), as Windows command lines have it.
std::vector<std::string> splitWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char ch : command) {
        if (ch == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((ch == ' ' || ch == '\t') && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// A DOS name: a drive letter or a backslash in it. Other words (the program's
// name, options, a bare file name in the working directory) stay as they are.
bool looksLikeDosName(std::string_view word) {
    bool drive = word.size() >= 2 && word[1] == ':' &&
                 ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
    return drive || word.find('\\') != std::string_view::npos;
}

bool isExecutable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Reaps the child when it ends, so no zombie stays; without a pid descriptor the
// child is left to the system when this program ends.
void reapLater(pid_t pid) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;
    auto watch = std::make_shared<events::WatchId>(-1);
    *watch = events::watchFd(fd, [fd, pid, watch]() {
        waitpid(pid, nullptr, WNOHANG);
        events::unwatchFd(*watch);
        close(fd);
    });
    if (*watch < 0)
        close(fd);
}

bool spawn(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The editor starts with the signals as a program expects them, not as this
    // program keeps them (blocked for its reactor, SIGPIPE ignored).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    reapLater(pid);
    return true;
}

} // namespace

namespace ui {

const Effects& RecordedEffects() {
    return effects;
}

void SetRenderer(Renderer* r) {
    renderer = r;
}
Renderer* CurrentRenderer() {
    return renderer;
}

void SetWinExecStartsPrograms(bool start) {
    startPrograms = start;
}

bool ProgramInstalled(std::string_view program) {
    std::string name(program);
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos)
        return isExecutable(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (isExecutable(dir + "/" + name))
            return true;
        start = end + 1;
    }
    return false;
}

void UserPressAsyncEscape() {
    ++effects.pendingEscapes;
}

void ResetForTests() {
    detail::ResetWindows();
    detail::ClearQueue();
    detail::ResetDrawingObjects();
    effects = Effects{};
    SetYieldProbe(nullptr);
    pathMapper = nullptr;
    workingDirectory.clear();
    // A test that wants a program started says so.
    startPrograms = false;
}

} // namespace ui

BOOL MessageBeep(UINT type) {
    ++effects.beeps;
    effects.lastBeep = type;
    return TRUE;
}

HCURSOR LoadCursor(int, HCURSOR id) {
    return id;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = effects.cursor;
    effects.cursor = cursor;
    ui::detail::Notify(HWND{}, ui::Change::Cursor);
    return previous;
}

HCURSOR GetCursor() {
    return effects.cursor;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    ui::MessageBoxRecord box{owner, text != nullptr ? text : "", caption != nullptr ? caption : "",
                             type, IDOK};
    if (renderer != nullptr)
        box.answer = renderer->messageBox(box);
    effects.messageBoxes.push_back(box);
    return box.answer;
}

int16_t GetAsyncKeyState(int key) {
    // The key comes from the renderer's input: let it arrive (loops that call this
    // dispatch nothing).
    if (renderer != nullptr)
        renderer->pollKeysOnly();
    events::runOnce(0);
    if (key != VK_ESCAPE || effects.pendingEscapes == 0)
        return 0;
    effects.pendingEscapes = 0;
    return 1;
}

bool ChooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) {
    if (renderer == nullptr)
        return false;
    return renderer->chooseOpenFile(request, chosenPath);
}

void SetWinExecPathMapper(std::function<std::string(std::string_view)> mapper) {
    pathMapper = std::move(mapper);
}

void SetWinExecDirectory(std::string directory) {
    workingDirectory = std::move(directory);
}

UINT WinExec(const char* command, int) {
    constexpr UINT kStarted = 33;
    constexpr UINT kNotFound = 2;
    std::string text = command != nullptr ? command : "";
    effects.commands.push_back(text);
    std::vector<std::string> words = splitWords(text);
    if (words.empty())
        return kNotFound;
    for (size_t i = 1; i < words.size(); ++i)
        if (pathMapper && looksLikeDosName(words[i]))
            words[i] = pathMapper(words[i]);
    if (!ui::ProgramInstalled(words[0])) {
        // The desktop's default application opens the file argument instead.
        if (words.size() < 2 || !ui::ProgramInstalled("xdg-open"))
            return kNotFound;
        words = {"xdg-open", words.back()};
    }
    effects.commandWords.push_back(words);
    if (!startPrograms)
        return kStarted;
    return spawn(words) ? kStarted : kNotFound;
}

} // namespace nuv
