// SHA-256 of bytes and of files, for the catalogue of receptions: a file's hash
// there lets anyone check later that it is the file the reception wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv {

class Sha256 {
  public:
    Sha256();
    void add(const void* bytes, size_t count);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex();

  private:
    void block(const uint8_t* p);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

// The hash of the file at a host path; empty when it cannot be read.
std::string Sha256OfFile(const std::string& hostPath);

} // namespace nuv
