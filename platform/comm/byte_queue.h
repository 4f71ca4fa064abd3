// The driver's byte queues: a port's input queue and the bytes it holds back,
// in a buffer of fixed room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nuv::comm {

// The input queue: bytes in data[begin, end). Drained queues start over at 0,
// so the usual case moves nothing. The storage is not cleared first: only bytes
// put in are read, and pages never written are never touched.
class ByteQueue {
  public:
    explicit ByteQueue(size_t capacity)
        : data_(std::make_unique_for_overwrite<uint8_t[]>(capacity)), capacity_(capacity) {}

    size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    size_t capacity() const { return capacity_; }
    size_t room() const { return capacity() - size(); }
    const uint8_t* begin() const { return data_.get() + begin_; }

    void push(const uint8_t* bytes, size_t n) {
        if (capacity_ - end_ < n) {
            std::memmove(data_.get(), data_.get() + begin_, size());
            end_ -= begin_;
            begin_ = 0;
        }
        std::memcpy(data_.get() + end_, bytes, n);
        end_ += n;
    }

    uint8_t popOne() {
        uint8_t byte = data_[begin_++];
        if (begin_ == end_)
            begin_ = end_ = 0;
        return byte;
    }

    size_t pop(uint8_t* out, size_t n) {
        n = std::min(n, size());
        std::memcpy(out, data_.get() + begin_, n);
        drop(n);
        return n;
    }

    void drop(size_t n) {
        begin_ += n;
        if (begin_ == end_)
            begin_ = end_ = 0;
    }

    // Puts bytes back in front of the rest; there is room for them.
    void pushFront(const uint8_t* bytes, size_t n) {
        if (begin_ < n) {
            std::memmove(data_.get() + n, data_.get() + begin_, size());
            end_ = n + size();
            begin_ = n;
        }
        begin_ -= n;
        std::memcpy(data_.get() + begin_, bytes, n);
    }

    // Removes the bytes from offset `from` on and returns them.
    std::vector<uint8_t> takeTail(size_t from) {
        std::vector<uint8_t> tail(begin() + from, begin() + size());
        end_ = begin_ + from;
        return tail;
    }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace nuv::comm
