// The masking keys of the client's frames come from the secure source, a batch at a time.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tunnel/data_channel.h"
#include "tunnel/mask_keys.h"

namespace quorlin::test {
namespace {

using tunnel::FrameBatch;
using tunnel::MaskKeys;

// Hands out 0, 1, 2 … as bytes and counts its calls.
struct CountingSource {
    int calls = 0;
    uint8_t nextByte = 0;
    MaskKeys::Source source() {
        return [this](std::span<uint8_t> out) {
            ++calls;
            for (uint8_t& b : out)
                b = nextByte++;
        };
    }
};

uint32_t keyOfBytes(uint8_t first) {
    uint8_t bytes[4] = {first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3)};
    uint32_t key;
    std::memcpy(&key, bytes, 4);
    return key;
}

TEST(MaskKeys, KeysAreTheSourcesBytesDrawnABatchAtATime) {
    CountingSource counting;
    MaskKeys keys(counting.source());
    EXPECT_EQ(counting.calls, 0) << "nothing is drawn before the first key";
    EXPECT_EQ(keys.next(), keyOfBytes(0));
    EXPECT_EQ(keys.next(), keyOfBytes(4));
    for (size_t i = 2; i < MaskKeys::kKeysPerBatch; ++i)
        (void)keys.next();
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(keys.next(), keyOfBytes(0)) << "the second batch's first key (the bytes wrap)";
    EXPECT_EQ(counting.calls, 2);
}

// A frame as the batch wrote it: its header's masking key and the payload unmasked with it.
struct Frame {
    uint32_t key;
    std::vector<uint8_t> payload;
};

Frame firstFrame(const FrameBatch& batch) {
    const uint8_t* data = batch.data();
    EXPECT_EQ(data[0], 0x82) << "a final binary frame";
    EXPECT_TRUE(data[1] & 0x80) << "masked";
    size_t size = data[1] & 0x7F;
    Frame frame;
    std::memcpy(&frame.key, data + 2, 4);
    const uint8_t* keyBytes = data + 2;
    for (size_t i = 0; i < size; ++i)
        frame.payload.push_back(data[6 + i] ^ keyBytes[i % 4]);
    return frame;
}

TEST(MaskKeys, DataFramesAreMaskedWithTheSourcesKeys) {
    CountingSource counting;
    counting.nextByte = 0x40;
    FrameBatch batch{MaskKeys(counting.source())};
    const std::vector<uint8_t> packet = {0x45, 0, 0, 20, 1, 2, 3, 4, 5};
    ASSERT_TRUE(batch.add(packet.data(), packet.size()));
    Frame frame = firstFrame(batch);
    EXPECT_EQ(frame.key, keyOfBytes(0x40));
    EXPECT_EQ(frame.payload, packet);
}

TEST(MaskKeys, TheSystemsKeysDoNotRepeat) {
    MaskKeys keys;
    std::set<uint32_t> seen;
    // Two batches; a repeat among 64 honest keys has odds of about one in two million.
    for (size_t i = 0; i < 64; ++i) {
        seen.insert(keys.next());
        for (size_t skip = 1; skip < MaskKeys::kKeysPerBatch / 32; ++skip)
            (void)keys.next();
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace quorlin::test
