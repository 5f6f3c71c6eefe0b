#include "tunnel/mask_keys.h"

#include "platform/random.h"

namespace quorlin::tunnel {

MaskKeys::MaskKeys() : MaskKeys(Source(fillRandom)) {}

MaskKeys::MaskKeys(Source source) : source_(std::move(source)) {}

uint32_t MaskKeys::next() {
    if (used_ == batch_.size()) {
        source_(
            std::span(reinterpret_cast<uint8_t*>(batch_.data()), batch_.size() * sizeof(uint32_t)));
        used_ = 0;
    }
    return batch_[used_++];
}

}  // namespace quorlin::tunnel
