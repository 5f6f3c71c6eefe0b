#pragma once
// Packets laid out one after another in one buffer that is kept from batch to batch, so that a
// steady flow allocates nothing once the buffer has grown to its working size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorlin::tunnel {

using PacketView = std::span<const uint8_t>;

class PacketBatch {
  public:
    // Room for one more packet of `size` bytes, to be filled by the caller; the pointer is
    // valid until the next append or clear.
    uint8_t* append(size_t size) {
        size_t at = used_;
        used_ += size;
        if (bytes_.size() < used_)
            bytes_.resize(used_ < 2 * bytes_.size() ? 2 * bytes_.size() : used_);
        entries_.push_back({at, size});
        return bytes_.data() + at;
    }
    // Forgets the packet appended last.
    void dropLast() {
        used_ -= entries_.back().size;
        entries_.pop_back();
    }
    void clear() {
        used_ = 0;
        entries_.clear();
    }

    size_t count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    PacketView operator[](size_t index) const {
        return {bytes_.data() + entries_[index].offset, entries_[index].size};
    }

  private:
    struct Entry {
        size_t offset = 0;
        size_t size = 0;
    };
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace quorlin::tunnel
