/*
 * Joins, searches, edits and compares zero-terminated texts without keeping any state between
 * calls. ReplaceFirst is built from the others: FindText gives the position, DeleteChars cuts
 * there and InsertText fills the same place. An edit whose position or count cannot be used hands
 * the text back unchanged.
 */
#include "common/text.h"

#include <cctype>
#include <cstring>

namespace nuv {

// Both lengths are measured before the first write: when dest is first, copying second overwrites
// the terminator of first.
char* JoinTexts(char* dest, const char* first, const char* second) {
    size_t firstLength = std::strlen(first);
    size_t secondLength = std::strlen(second);
    std::memmove(dest, first, firstLength);
    std::memmove(dest + firstLength, second, secondLength);
    dest[firstLength + secondLength] = '\0';
    return dest;
}

int16_t FindText(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return -1;
    }
    size_t m = std::strlen(pattern);
    size_t i = 0;     // characters of pattern matched so far
    size_t start = 0; // where the current candidate match began
    for (size_t j = 0; text[j] != '\0'; ++j) {
        if (text[j] == pattern[i]) {
            if (i == 0) {
                start = j;
            }
            if (++i == m) {
                // A match that starts beyond 32767 does not fit the result and counts as none.
                return start <= INT16_MAX ? static_cast<int16_t>(start) : int16_t{-1};
            }
        } else if (i > 0) {
            i = 0;
            // Searching "aab" in "aaab" fails at index 2 and resumes at 1, where the match begins;
            // going straight on would miss it.
            j = start; // the loop's step continues the walk at start + 1
        }
    }
    return -1;
}

char* DeleteChars(char* text, int16_t position, int16_t count) {
    if (count <= 0 || position < 0) {
        return text;
    }
    size_t length = std::strlen(text);
    size_t at = static_cast<size_t>(position);
    if (at >= length) {
        return text;
    }
    size_t from = at + static_cast<size_t>(count);
    if (from >= length) {
        text[at] = '\0';
        return text;
    }
    // The extra 1 carries the terminator: "abcdef" with position 1 and count 2 moves "def" and its
    // zero, giving "adef".
    std::memmove(text + at, text + from, length - from + 1);
    return text;
}

char* InsertText(char* text, int16_t position, const char* insertion) {
    if (insertion == nullptr || insertion[0] == '\0' || position < 0) {
        return text;
    }
    size_t length = std::strlen(text);
    size_t at = static_cast<size_t>(position);
    if (at > length) {
        return text;
    }
    size_t n = std::strlen(insertion);
    // The tail moves first, terminator included, because the insertion is then written over its
    // old place.
    std::memmove(text + at + n, text + at, length - at + 1);
    std::memcpy(text + at, insertion, n);
    return text;
}

char* ReplaceFirst(char* text, const char* oldText, const char* newText) {
    int16_t position = FindText(text, oldText);
    if (position < 0) {
        return text;
    }
    size_t oldLength = std::strlen(oldText);
    DeleteChars(text, position,
                static_cast<int16_t>(oldLength > INT16_MAX ? INT16_MAX : oldLength));
    InsertText(text, position, newText);
    return text;
}

int16_t IsBlank(const char* text) {
    if (text == nullptr) {
        return 1;
    }
    for (; *text != '\0'; ++text) {
        if (*text != ' ') {
            return 0;
        }
    }
    return 1;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, which a signed char above 127
        // would give.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace nuv
