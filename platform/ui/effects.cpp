// Effects outside the windows: beeps, the cursor, message boxes, the ESC key,
// the file chooser and starting other programs. Each is recorded for tests and
// shown by the renderer.
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/text/trace.h"
#include "platform/ui/process.h"
#include "platform/ui/ui_detail.h"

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

} // namespace

namespace ui {

const Effects& RecordedEffects() {
    return effects;
}

void ForgetRecordedEffects() {
    effects.messageBoxes = {};
    effects.commands = {};
    effects.commandWords = {};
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
    trace::Say("ui", [&] {
        return "MessageBox \"" + box.caption + "\" \"" + box.text + "\" -> " +
               std::to_string(box.answer);
    });
    effects.messageBoxes.push_back(box);
    return box.answer;
}

void EndMessageBoxes() {
    if (renderer != nullptr)
        renderer->endMessageBoxes();
}

int16_t GetAsyncKeyState(int key) {
    // The key comes from the renderer's input: let it arrive (loops that call this
    // dispatch nothing).
    if (renderer != nullptr)
        renderer->pollKeysOnly();
    events::RunOnce(0);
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
        std::vector<std::string> opener =
            words.size() < 2 ? std::vector<std::string>{} : ui::detail::DefaultOpener(words.back());
        if (opener.empty())
            return kNotFound;
        words = std::move(opener);
    }
    effects.commandWords.push_back(words);
    if (!startPrograms)
        return kStarted;
    return ui::detail::StartProgram(words, workingDirectory) ? kStarted : kNotFound;
}

} // namespace nuv
