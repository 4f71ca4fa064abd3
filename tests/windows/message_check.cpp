#include "tests/windows/message_check.h"

#include <cstdio>
#include <cwctype>

#include "resources/controls.h"

namespace nuv::testing {

namespace {

// A path's or a name's mark: a separator, a drive's or a device's colon, a
// variable's underscore or equals sign, a settings section's bracket, a dot
// inside a name.
bool startsName(const std::wstring& text, size_t i) {
    wchar_t c = text[i];
    bool next = i + 1 < text.size();
    return c == L'\\' || c == L'/' || c == L'_' || c == L'=' || c == L'[' ||
           (c == L':' && next && !iswspace(text[i + 1])) ||
           (c == L'.' && next && iswalnum(text[i + 1]) && i > 0 && iswalnum(text[i - 1]));
}

} // namespace

// Words that a Polish message has no use for (the Polish ones that English
// shares, "port", "program", "system", "adapter", "data", are not among them).
std::vector<std::wstring> englishWords(const std::wstring& text) {
    static const wchar_t* const kEnglish[] = {
        L"the",       L"is",        L"not",     L"does",      L"exist",      L"cannot",
        L"failed",    L"error",     L"open",    L"opened",    L"file",       L"directory",
        L"access",    L"denied",    L"busy",    L"device",    L"such",       L"of",
        L"in",        L"and",       L"was",     L"found",     L"permission", L"space",
        L"disk",      L"read",      L"only",    L"write",     L"ports",      L"process",
        L"gone",      L"unplugged", L"saved",   L"save",      L"there",      L"this",
        L"other",     L"set",       L"has",     L"path",      L"invalid",    L"name",
        L"too",       L"large",     L"buffer",  L"journal",   L"recovered",  L"kept",
        L"with",      L"from",      L"for",     L"at",        L"be",         L"or",
        L"lost",      L"hung",      L"up",      L"line",      L"far",        L"end",
        L"closed",    L"plugged",   L"stands",  L"nothing",   L"empty",      L"settings",
        L"section",   L"key",       L"serial",  L"simulated", L"lists",      L"its",
        L"driver",    L"installed", L"another", L"used",      L"being",      L"full",
        L"protected", L"exists",    L"already", L"tests",     L"received",
    };
    std::vector<std::wstring> found;
    std::wstring word;
    bool inName = false; // a path, a device, a variable: what follows belongs to it
    bool quoted = false; // a name the message quotes: 'no-such-device'
    auto flush = [&] {
        if (!word.empty() && !inName && !quoted) {
            std::wstring low = lower(word);
            for (const wchar_t* english : kEnglish) {
                if (low == english)
                    found.push_back(word);
            }
        }
        word.clear();
    };
    for (size_t i = 0; i <= text.size(); ++i) {
        wchar_t c = i < text.size() ? text[i] : L' ';
        if (c == L'\'') {
            flush();
            quoted = !quoted;
        } else if (c == L' ' || c == L'\n' || c == L'\r' || c == L'\xA0') {
            flush();
            inName = false;
        } else if (startsName(text, i)) {
            inName = true;
            word.clear();
        } else if (iswalpha(c)) {
            word += c;
        } else {
            flush();
        }
    }
    return found;
}

namespace {

std::string joinedWords(const std::vector<std::wstring>& words) {
    std::string text;
    for (const std::wstring& word : words)
        text += (text.empty() ? "" : ", ") + narrow(word);
    return text;
}

} // namespace

// The box's message is Polish: the letters and no English word outside names.
void expectPolish(const ShownBox& box) {
    ASSERT_TRUE(box.found) << "no message box";
    std::vector<std::wstring> english = englishWords(box.text);
    EXPECT_TRUE(english.empty()) << "English words (" << joinedWords(english)
                                 << ") in: " << described(box);
}

std::string scriptGave(const char* name) {
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string();
}

ShownBox Win32Messages::polishBox(const char* path, HWND owner, int answer) {
    ShownBox box = takeMessageBox(owner, answer);
    std::printf("  %s: %s\n", path, described(box).c_str());
    std::fflush(stdout);
    expectPolish(box);
    return box;
}

void Win32Messages::receiveKv318() {
    chooseRow(main_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
    ASSERT_TRUE(waitForIdleControls(true, false));
}

} // namespace nuv::testing
