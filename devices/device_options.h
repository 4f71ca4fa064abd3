// The options of a simulated device's text "DEVICE?key=value&key=value...".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuv::sim {

// Thrown while a device text is read; MakeDeviceModel turns it into its error text.
// what() is English (nuvsim, the command line); the window reads polish(), in UTF-8.
class SpecError : public std::runtime_error {
  public:
    SpecError(const std::string& english, std::string polish)
        : std::runtime_error(english), polish_(std::move(polish)) {}
    const std::string& polish() const { return polish_; }

  private:
    std::string polish_;
};

class SpecOptions {
  public:
    // Splits the device text; values are percent-decoded (%20 is a space).
    static SpecOptions parse(std::string_view spec);

    const std::string& device() const { return device_; }

    bool has(const std::string& key) const { return values_.count(key) != 0; }
    // The raw text of an option, marked as used.
    std::optional<std::string> text(const std::string& key);
    // A number in decimal or 0x hexadecimal within [min, max], or fallback when absent.
    uint64_t number(const std::string& key, uint64_t fallback, uint64_t min, uint64_t max);
    // A comma-separated list of such numbers; empty when absent.
    std::vector<uint64_t> numbers(const std::string& key, uint64_t min, uint64_t max);
    // One of the given words, or fallback when absent.
    std::string word(const std::string& key, const std::string& fallback,
                     const std::vector<std::string>& allowed);
    bool flag(const std::string& key) { return number(key, 0, 0, 1) == 1; }

    // Throws for the first option nobody asked for.
    void rejectUnused() const;

  private:
    std::string device_;
    std::map<std::string, std::string> values_;
    std::set<std::string> used_;
};

uint64_t ParseNumber(std::string_view text, std::string_view what);

} // namespace nuv::sim
