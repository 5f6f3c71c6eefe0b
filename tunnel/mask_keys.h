#pragma once
// The masking keys of the frames the client sends. WebSocket wants each key unpredictable to
// anyone on the path, so they come from the system's secure generator, a batch at a time so
// that a frame costs no system call. One writer at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace quorlin::tunnel {

class MaskKeys {
  public:
    // Fills its argument whole with unpredictable bytes; tests pass their own.
    using Source = std::function<void(std::span<uint8_t>)>;
    static constexpr size_t kKeysPerBatch = 256;

    // Draws from the system's generator (platform/random.h).
    MaskKeys();
    explicit MaskKeys(Source source);

    uint32_t next();

  private:
    Source source_;
    std::array<uint32_t, kKeysPerBatch> batch_{};
    size_t used_ = kKeysPerBatch;  // the first key draws the first batch
};

}  // namespace quorlin::tunnel
