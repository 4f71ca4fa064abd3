#include "platform/fs/ini_text.h"

#include <vector>

#include "platform/fs/fs_detail.h"

namespace nuv::ini {

namespace {

using fs_detail::EqualIgnoringAsciiCase;

struct Line {
    size_t begin; // first byte
    size_t end;   // end of the content, before CR LF or LF
    size_t next;  // first byte of the next line
};

bool IsBlankChar(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlankChar(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t lf = text.find('\n', begin);
        if (lf == std::string_view::npos) {
            // The last line without LF: a CR at its end still ends it, as it would before LF.
            size_t end = text.back() == '\r' ? text.size() - 1 : text.size();
            lines.push_back({begin, end, text.size()});
            break;
        }
        size_t end = (lf > begin && text[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back({begin, end, lf + 1});
        begin = lf + 1;
    }
    return lines;
}

// What ends a line that is to be followed by another: nothing when it has its
// line end, LF after a bare CR (which the reader already took for the line end).
std::string_view Completion(std::string_view text, const Line& line, std::string_view eol) {
    if (line.next > line.begin && text[line.next - 1] == '\n') {
        return {};
    }
    return line.end < line.next ? "\n" : eol;
}

std::string_view Content(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// The name of a section line, nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view content) {
    std::string_view s = Trim(content);
    if (s.empty() || s.front() != '[') {
        return std::nullopt;
    }
    s.remove_prefix(1);
    size_t close = s.find(']');
    return Trim(close == std::string_view::npos ? s : s.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
    size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{Trim(content.substr(0, eq)), Trim(content.substr(eq + 1))};
}

// Where a key stands: the section's header line and the line after its last
// line, and the key's line. npos for what is missing.
struct Place {
    size_t header = std::string_view::npos;
    size_t sectionEnd = std::string_view::npos;
    size_t keyLine = std::string_view::npos;
};

Place Locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
    Place place;
    section = Trim(section);
    key = Trim(key);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view content = Content(text, lines[i]);
        std::optional<std::string_view> name = SectionName(content);
        if (place.header == std::string_view::npos) {
            if (name && EqualIgnoringAsciiCase(*name, section)) {
                place.header = i;
            }
            continue;
        }
        if (name) {
            place.sectionEnd = i;
            return place;
        }
        if (place.keyLine == std::string_view::npos) {
            std::optional<KeyLine> kl = ParseKeyLine(content);
            if (kl && EqualIgnoringAsciiCase(kl->key, key)) {
                place.keyLine = i;
            }
        }
    }
    if (place.header != std::string_view::npos) {
        place.sectionEnd = lines.size();
    }
    return place;
}

// The line end the file already uses; LF for a file that has none.
std::string_view LineEnd(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::string KeyText(std::string_view key, std::string_view value) {
    std::string s(key);
    s += '=';
    s += value;
    return s;
}

std::string AppendSection(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::string_view eol = LineEnd(text);
    std::string out(text);
    std::vector<Line> lines = SplitLines(text);
    if (!lines.empty()) {
        out += Completion(text, lines.back(), eol);
        if (!Trim(Content(text, lines.back())).empty()) {
            out += eol; // a blank line between sections
        }
    }
    out += '[';
    out += section;
    out += ']';
    out += eol;
    out += KeyText(key, value);
    out += eol;
    return out;
}

} // namespace

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(text, lines, section, key);
    if (place.keyLine == std::string_view::npos) {
        return std::nullopt;
    }
    return ParseKeyLine(Content(text, lines[place.keyLine]))->value;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::optional<std::string_view> value) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(text, lines, section, key);
    std::string out(text);
    if (place.header == std::string_view::npos) {
        return value ? AppendSection(text, section, key, *value) : out;
    }
    if (place.keyLine != std::string_view::npos) {
        const Line& line = lines[place.keyLine];
        if (!value) {
            return out.erase(line.begin, line.next - line.begin);
        }
        return out.replace(line.begin, line.end - line.begin, KeyText(key, *value));
    }
    if (!value) {
        return out;
    }
    // After the section's last line that is not blank, so blank lines between sections stay.
    size_t last = place.header;
    for (size_t i = place.header + 1; i < place.sectionEnd; ++i) {
        if (!Trim(Content(text, lines[i])).empty()) {
            last = i;
        }
    }
    std::string_view eol = LineEnd(text);
    std::string insert;
    insert += Completion(text, lines[last], eol);
    insert += KeyText(key, *value);
    insert += eol;
    return out.insert(lines[last].next, insert);
}

std::string RemoveSection(std::string_view text, std::string_view section) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(text, lines, section, {});
    std::string out(text);
    if (place.header == std::string_view::npos) {
        return out;
    }
    size_t from = lines[place.header].begin;
    size_t to = place.sectionEnd < lines.size() ? lines[place.sectionEnd].begin : text.size();
    return out.erase(from, to - from);
}

bool IsWritableValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsWritableSection(std::string_view section) {
    return IsWritableValue(section) && section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
    std::string_view trimmed = Trim(key);
    return IsWritableValue(key) && key.find('=') == std::string_view::npos &&
           (trimmed.empty() || trimmed.front() != '[');
}

} // namespace nuv::ini
