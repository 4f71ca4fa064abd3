// kv318dos's reading of the analyser's stream, over streams of any content on
// a simulated port that vanishes after the last byte: every read up to the
// examination's end byte stores exactly the bytes that came, stops right after
// that byte or at its capacity, and the one that meets the vanished device ends
// as a lost line with what arrived. Nothing is lost or stored twice.
//
// Input: one byte (the capacity of each read, 0 to 63; 0 reads nothing), the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/transmission.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "tests/support/temp_dir.h"

using namespace nuv;

namespace {

// The port of COM2, opened anew: the device of the last input has gone.
int16_t openPort() {
    CommResetForTests();
    std::string reason;
    if (!dos::InitPort(1, dos::kDivisor9600, dos::kLine8N1, reason))
        std::abort();
    for (int16_t id = 0; id < 16; ++id) {
        if (CommSimDevice(id) != nullptr)
            return id;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (nuv::testing::SetEnv("NUV_COM2", "sim:script"), true);
    (void)ready;
    if (size < 1)
        return 0;
    const uint32_t capacity = data[0] % 64;
    const std::vector<uint8_t> stream(data + 1, data + size);
    int16_t id = openPort();
    sim::ScriptDevice* device = sim::AsScript(CommSimDevice(id));
    sim::PushBytes(device, stream);
    sim::HangUp(device);
    CommSimDeviceChanged(id);

    std::vector<uint8_t> stored;
    uint8_t buffer[64];
    for (int reads = 0;; ++reads) {
        if (capacity == 0) {
            dos::ReadResult none = dos::ReceiveUntil(id, buffer, 0, dos::kExaminationEnd);
            if (none.stored != 0 || none.end != dos::ReadEnd::Complete)
                std::abort(); // a read of nothing reads nothing
            break;
        }
        std::memset(buffer, 0xA5, sizeof buffer);
        dos::ReadResult r = dos::ReceiveUntil(id, buffer, capacity, dos::kExaminationEnd);
        if (r.stored > capacity)
            std::abort();
        for (uint32_t i = capacity; i < sizeof buffer; ++i) {
            if (buffer[i] != 0xA5)
                std::abort(); // nothing past the capacity
        }
        stored.insert(stored.end(), buffer, buffer + r.stored);
        if (r.end == dos::ReadEnd::DeviceLost) {
            if (stored != stream)
                std::abort(); // what came, every byte, once
            break;
        }
        if (r.end != dos::ReadEnd::Complete)
            std::abort();
        bool endByte = r.stored > 0 && buffer[r.stored - 1] == dos::kExaminationEnd;
        if (!endByte && r.stored != capacity)
            std::abort(); // a complete read ends at the end byte or at its capacity
        if (std::memchr(buffer, dos::kExaminationEnd, r.stored - (endByte ? 1 : 0)) != nullptr)
            std::abort(); // and never after an end byte
        if (reads > static_cast<int>(size) + 1)
            std::abort(); // each complete read takes a byte at least
    }
    CommResetForTests();
    return 0;
}
