// The system's secure random bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/random.h"

namespace quorlin::test {
namespace {

TEST(FillRandom, FillsALargeBufferWhole) {
    // Larger than one getrandom call hands out without interruption (256 bytes).
    std::vector<uint8_t> bytes(1 << 20, 0);
    fillRandom(bytes);
    // Every byte value shows up, and no 4 KiB stretch is left at zero.
    std::array<int, 256> counts{};
    for (uint8_t b : bytes)
        ++counts[b];
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 0);
    for (size_t block = 0; block < bytes.size(); block += 4096) {
        auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(block);
        EXPECT_FALSE(std::all_of(begin, begin + 4096, [](uint8_t b) { return b == 0; })) << block;
    }
}

TEST(FillRandom, TwoDrawsDiffer) {
    std::array<uint8_t, 32> first{};
    std::array<uint8_t, 32> second{};
    fillRandom(first);
    fillRandom(second);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace quorlin::test
