// The words after `kv318com receive`, any number of any bytes: the parser takes
// exactly what a model of the command line made here takes (one TYPE of kv318,
// kv146 and ardo in any case, --save, --help or -h, --idle-stop SECONDS or
// --idle-stop=SECONDS with 0 < SECONDS <= 1e6), with the same options, and says
// what was wrong with anything else.
//
// Input: the words, separated by NUL bytes.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/receive_command.h"
#include "records/transfer_vocabulary.h"

namespace {

struct Model {
    bool accepted = true;
    uint16_t type = 0;
    bool save = false;
    bool help = false;
    double idleStopSeconds = 0;
    std::string badWord; // an unknown option, named in the message
};

uint16_t typeNamed(std::string word) {
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "kv318")
        return nuv::kTypeKv318;
    if (word == "kv146")
        return nuv::kTypeKv146;
    return word == "ardo" ? nuv::kTypeArdo : 0;
}

bool secondsOf(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && seconds > 0 && seconds <= 1e6;
}

Model modelOf(const std::vector<std::string>& words) {
    Model m;
    const std::string idleStop = "--idle-stop";
    bool typed = false;
    for (size_t i = 0; i < words.size() && m.accepted; ++i) {
        const std::string& w = words[i];
        if (w == "--help" || w == "-h") {
            m.help = true;
        } else if (w == "--save") {
            m.save = true;
        } else if (w == idleStop) {
            m.accepted = i + 1 < words.size() && secondsOf(words[++i], m.idleStopSeconds);
        } else if (w.rfind(idleStop + "=", 0) == 0) {
            m.accepted = secondsOf(w.substr(idleStop.size() + 1), m.idleStopSeconds);
        } else if (!w.empty() && w[0] == '-') {
            m.accepted = false;
            m.badWord = w;
        } else {
            m.accepted = !typed && (m.type = typeNamed(w)) != 0;
            typed = true;
        }
    }
    m.accepted = m.accepted && (typed || m.help);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    if (size > 0) {
        words.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\0')
                words.emplace_back();
            else
                words.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> args;
    for (const std::string& w : words)
        args.push_back(w.c_str());
    nuv::ReceiveOptions options;
    std::string why =
        nuv::ParseReceiveArguments(static_cast<int>(args.size()), args.data(), options);
    Model m = modelOf(words);
    if (why.empty() != m.accepted)
        std::abort();
    if (!m.accepted) {
        if (!m.badWord.empty() && why.find(m.badWord) == std::string::npos)
            std::abort(); // an unknown option is named
        return 0;
    }
    if (options.save != m.save || options.help != m.help ||
        options.idleStopSeconds != m.idleStopSeconds)
        std::abort();
    if (m.type != 0 && (options.row < 0 || options.row >= nuv::kTransferTypeRows ||
                        nuv::kTransferTypes[options.row].type != m.type))
        std::abort();
    return 0;
}
