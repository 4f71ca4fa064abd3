/*
 * Cuts a device text into a device name and a map of option values, then hands the values out with
 * type and range checks. The number and word readers all fetch through text(), which records the
 * key as used. rejectUnused() compares that record with the map, so it has to run after the last
 * option has been read. Bad input leaves as a SpecError that carries the message in English and in
 * Polish.
 */
#include "devices/device_options.h"

#include <charconv>

namespace nuv::sim {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which percentDecode uses to test a
// character before combining it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands, so "50%" and "%zz" pass
        // through unchanged. "%41" gives 4 * 16 + 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The parts are views into text, which must outlive them. Empty parts are kept: "a,,b" gives
// three, and an empty text gives one empty part, so callers see stray separators.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace

uint64_t ParseNumber(std::string_view text, std::string_view what) {
    int base = 10;
    std::string_view digits = text;
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and is
    // refused below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text has to be consumed, so "12ms" is refused. A sign, a space or a value beyond
    // 64 bits ends here too.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        std::string head = std::string(what) + ": '" + std::string(text) + "'";
        throw SpecError(head + " is not a number", head + " nie jest liczbą");
    }
    return value;
}

SpecOptions SpecOptions::parse(std::string_view spec) {
    SpecOptions options;
    size_t query = spec.find('?');
    options.device_ = std::string(spec.substr(0, query));
    if (options.device_.empty()) {
        throw SpecError("no device named", "nie podano urządzenia");
    }
    // "DEVICE" and "DEVICE?" both mean no options; without this check the second would reach the
    // loop as one empty pair and throw.
    if (query == std::string_view::npos || query + 1 == spec.size()) {
        return options;
    }
    for (std::string_view pair : split(spec.substr(query + 1), '&')) {
        // Only the first '=' separates, so a value may itself contain '='. An empty value ("key=")
        // is accepted here.
        size_t equals = pair.find('=');
        if (pair.empty() || equals == 0 || equals == std::string_view::npos) {
            throw SpecError("option '" + std::string(pair) + "' is not key=value",
                            "opcja '" + std::string(pair) + "' nie ma postaci klucz=wartość");
        }
        std::string key(pair.substr(0, equals));
        if (options.values_.count(key) != 0) {
            throw SpecError("option " + key + " given twice", "opcja " + key + " podana dwa razy");
        }
        // Decoding comes after the split, so %26 puts a '&' into a value without starting a new
        // option. Keys are stored undecoded.
        options.values_[key] = percentDecode(pair.substr(equals + 1));
    }
    return options;
}

std::optional<std::string> SpecOptions::text(const std::string& key) {
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    // Only a key that is present gets marked, and has() marks nothing, so an option that was
    // merely tested still counts as unused.
    used_.insert(key);
    return found->second;
}

uint64_t SpecOptions::number(const std::string& key, uint64_t fallback, uint64_t min,
                             uint64_t max) {
    std::optional<std::string> value = text(key);
    if (!value) {
        // The fallback is returned without the range check.
        return fallback;
    }
    uint64_t n = ParseNumber(*value, key);
    if (n < min || n > max) {
        std::string range = std::to_string(min) + ".." + std::to_string(max);
        throw SpecError(key + "=" + *value + " is out of range " + range,
                        key + "=" + *value + " jest poza zakresem " + range);
    }
    return n;
}

std::vector<uint64_t> SpecOptions::numbers(const std::string& key, uint64_t min, uint64_t max) {
    std::vector<uint64_t> list;
    std::optional<std::string> value = text(key);
    if (!value) {
        return list;
    }
    // An option that is present but empty gives one empty part, which ParseNumber refuses; only an
    // absent option gives an empty list.
    for (std::string_view part : split(*value, ',')) {
        uint64_t n = ParseNumber(part, key);
        if (n < min || n > max) {
            std::string head = key + ": " + std::string(part);
            std::string range = std::to_string(min) + ".." + std::to_string(max);
            throw SpecError(head + " is out of range " + range,
                            head + " jest poza zakresem " + range);
        }
        list.push_back(n);
    }
    return list;
}

std::string SpecOptions::word(const std::string& key, const std::string& fallback,
                              const std::vector<std::string>& allowed) {
    std::optional<std::string> value = text(key);
    if (!value) {
        return fallback;
    }
    for (const std::string& candidate : allowed) {
        // The match is exact, case included.
        if (*value == candidate) {
            return candidate;
        }
    }
    std::string choices;
    for (const std::string& candidate : allowed) {
        choices += (choices.empty() ? "" : ", ") + candidate;
    }
    throw SpecError(key + "=" + *value + " is not one of " + choices,
                    key + "=" + *value + " nie jest żadną z wartości " + choices);
}

void SpecOptions::rejectUnused() const {
    // The map is sorted, so the option reported is the first unread one by key, not by its place
    // in the text.
    for (const auto& [key, value] : values_) {
        if (used_.count(key) == 0) {
            throw SpecError("unknown option '" + key + "' for " + device_,
                            "nieznana opcja '" + key + "' urządzenia " + device_);
        }
    }
}

} // namespace nuv::sim
