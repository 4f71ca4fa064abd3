// The kinds of reception the benchmark runs, each with its streams and a model
// of the files the program must write from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuv::bench {

using Bytes = std::vector<uint8_t>;

struct FileCheck {
    const char* name;
    Bytes (*content)(const Bytes& stream);
};

// One kind of reception: its stream at each size, how kv318com is called, what it writes.
struct Case {
    const char* label;
    std::string fewBytes, quarter, whole; // nuvsim's devices giving the streams
    std::vector<std::string> args;        // after `kv318com receive`
    std::vector<FileCheck> files;
};

// The five kinds, fed as fast as the pty takes them.
std::vector<Case> FastCases();

// A KV318 binary stream that takes about `seconds` at bytesPerSecond.
Case LineRateCase(double seconds, double bytesPerSecond);

} // namespace nuv::bench
