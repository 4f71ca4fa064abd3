// kv318dos's transmission from the question on, over streams of any content on
// a simulated port that vanishes after the last byte: the header word decides
// (the binary and unknown kinds are refused with nothing written), the count
// word says how many examinations are read, and the run ends with the exit
// status and closing message the program documents for what came. A model made
// here says which: the log holds exactly the bytes of the examinations the
// count announced (never a byte past them, none lost), one star each, and a
// line that broke off keeps what arrived.
//
// Input: the key pressed at the question, the port (low bits: 0..4 none,
// COM1..COM4; the top bit puts a filler of all but 32 bytes of the buffer in
// front of the examinations), then the stream.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_program.h"
#include "dos/dos_texts.h"
#include "dos/transmission.h"
#include "fuzz/dos/dos_run_harness.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"

using namespace nuv;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes stream; // what the device of this input sends

// Every sim: port is a script device that sends the stream once the program
// has set the line, and then hangs up.
class StreamDevice : public sim::DeviceModel {
  public:
    explicit StreamDevice(std::unique_ptr<sim::DeviceModel> script) : script_(std::move(script)) {}
    std::string_view name() const override { return script_->name(); }
    void setLine(const sim::LineSettings& line, uint64_t nowUs) override {
        script_->setLine(line, nowUs);
        if (!pushed_) {
            pushed_ = true;
            sim::PushBytes(sim::AsScript(script_.get()), stream);
            sim::HangUp(sim::AsScript(script_.get()));
        }
    }
    void setModemLines(const sim::ModemLines& lines, uint64_t nowUs) override {
        script_->setModemLines(lines, nowUs);
    }
    void advance(uint64_t nowUs, std::vector<uint8_t>& out) override {
        script_->advance(nowUs, out);
    }
    std::optional<uint64_t> nextByteAt() const override { return script_->nextByteAt(); }
    bool finished() const override { return script_->finished(); }
    std::string refusal() const override { return script_->refusal(); }
    bool hungUp() const override { return script_->hungUp(); }
    const std::vector<sim::ModemLines>& modemHistory() const override {
        return script_->modemHistory();
    }

  private:
    std::unique_ptr<sim::DeviceModel> script_;
    bool pushed_ = false;
};

std::unique_ptr<sim::DeviceModel> makeDevice(std::string_view spec, std::string& error) {
    std::unique_ptr<sim::DeviceModel> model = sim::MakeDeviceModel(spec, error);
    if (!model || sim::AsScript(model.get()) == nullptr)
        std::abort();
    return std::make_unique<StreamDevice>(std::move(model));
}

struct Expected {
    int exitCode = 0;
    std::string first;         // of the closing message
    bool filesWritten = false; // the log
    bool textWritten = false;  // and its text
    Bytes log;
    int stars = 0;
};

std::string portText(const char* pattern, int port) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, port);
    return text;
}

// An end with nothing read into the log and nothing written.
Expected refused(int exitCode, std::string first) {
    Expected e;
    e.exitCode = exitCode;
    e.first = std::move(first);
    return e;
}

// What the reception comes to.
Expected received(int key, int port) {
    Expected e;
    if (std::toupper(key) != 'T')
        return refused(dos::kExitAbandoned, dos::texts::kUserBreak);
    const Expected lostBeforeData =
        refused(dos::kExitFailed, portText(dos::texts::kLineLost, port));
    if (stream.size() < 2)
        return lostBeforeData;
    uint16_t header = static_cast<uint16_t>(stream[0] | (stream[1] << 8));
    if (header == dos::kHeaderBinary)
        return refused(dos::kExitFailed, dos::texts::kBinaryRefused);
    if (header != dos::kHeaderText)
        return refused(dos::kExitFailed, dos::texts::kUnknownFormat);
    if (stream.size() < 4)
        return lostBeforeData;
    const unsigned count = stream[2] | (stream[3] << 8);
    size_t next = 4;
    unsigned cut = 0;
    for (unsigned i = 0; i < count; ++i) {
        const size_t room = dos::kReceiveBufferSize - e.log.size();
        size_t stored = 0;
        bool ended = false;
        while (stored < room && !ended) {
            if (next == stream.size()) {
                // The line vanished inside the examination: what came is kept.
                if (e.log.empty())
                    return lostBeforeData;
                e.exitCode = dos::kExitFailed;
                e.first = portText(dos::texts::kLineLostPartSaved, port);
                e.filesWritten = true;
                return e;
            }
            uint8_t byte = stream[next++];
            e.log.push_back(byte);
            ++stored;
            ended = byte == dos::kExaminationEnd;
        }
        cut += ended ? 0 : 1;
        ++e.stars;
    }
    e.filesWritten = true;
    e.exitCode = cut > 0 ? dos::kExitCut : dos::kExitSucceeded;
    e.first = cut > 0 ? dos::texts::kConversionDone : dos::texts::kTransmissionDone;
    return e;
}

// Whether the log's last byte is an escape that starts a pair: the conversion
// cannot read its partner and ends the run as a read error, the log kept.
bool endsInALoneEscape(const Bytes& log) {
    size_t i = 0;
    while (i < log.size())
        i += log[i] == 0x1B ? 2 : 1;
    return i > log.size();
}

Expected modelOf(int key, int port) {
    Expected e = received(key, port);
    if (e.filesWritten && endsInALoneEscape(e.log)) {
        e.exitCode = dos::kExitFailed;
        e.first = dos::texts::kReadFailed;
        return e;
    }
    e.textWritten = e.filesWritten;
    return e;
}

Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stars right after the line that announces the text transmission.
int starsIn(const std::string& output) {
    size_t at = output.find(dos::texts::kTextTransmission);
    if (at == std::string::npos)
        return 0;
    size_t from = at + sizeof dos::texts::kTextTransmission - 1;
    size_t end = output.find_first_not_of('*', from);
    return static_cast<int>((end == std::string::npos ? output.size() : end) - from);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzzing::DosFuzzDataDir();
        for (const char* name : {"NUV_COM1", "NUV_COM2", "NUV_COM3", "NUV_COM4"})
            setenv(name, "sim:script", 1);
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    const int key = data[0];
    const auto portIndex = static_cast<int16_t>((data[1] & 0x7F) % 5 - 1);
    const int port = portIndex == dos::kNoPortGiven ? 2 : portIndex + 1;
    stream.assign(data + 2, data + size);
    if ((data[1] & 0x80) != 0 && stream.size() >= 4) {
        // The buffer's end within reach: the first examination begins with a
        // filler that leaves 32 bytes of room.
        stream.insert(stream.begin() + 4, dos::kReceiveBufferSize - 32, 'x');
    }

    CommResetForTests();
    CommSetSimModelFactory(makeDevice);
    fuzzing::ClearDosFuzzDirs();
    fuzzing::DosRunOutcome run = fuzzing::RunDosPiece(std::string(1, static_cast<char>(key)),
                                                      [&] { dos::RunTransmission(portIndex); });
    const Expected want = modelOf(key, port);

    if (!run.ended || run.exitCode != want.exitCode)
        fuzzing::FuzzFailure("every end is the documented one, with its status", run);
    if (!fuzzing::EndsWithClosing(run.output, {want.first.c_str()}))
        fuzzing::FuzzFailure("the closing message of this end", run);
    if (starsIn(run.output) != want.stars)
        fuzzing::FuzzFailure("one star for each examination read", run);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzing::DosFuzzDataDir()))
        names.insert(entry.path().filename().string());
    names.erase("transmissions.csv"); // the catalogue's row of the run
    std::set<std::string> saved;
    if (want.filesWritten)
        saved.insert("mini000d.log");
    if (want.textWritten)
        saved.insert("mini000d.txt");
    if (names != saved)
        fuzzing::FuzzFailure("a refusal writes nothing; a save writes the log and its text", run);
    if (want.filesWritten &&
        fileBytes(std::filesystem::path(fuzzing::DosFuzzDataDir()) / "mini000d.log") != want.log)
        fuzzing::FuzzFailure("the examinations the count announced, every byte once, no more", run);
    CommResetForTests();
    return 0;
}
