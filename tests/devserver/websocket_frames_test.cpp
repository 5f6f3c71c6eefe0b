/*
 * Tests both directions of the WebSocket framing: parsing masked client frames from a byte buffer,
 * and appending unmasked server frames to one. `clientFrame` builds the input by hand,
 * independently of the code under test, and `counting` supplies payloads whose bytes vary. The
 * sizes sit on the edges where the length field changes its form.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "devserver/websocket_frames.h"

namespace quorlin::devserver {
namespace {

// A client frame as the RFC lays it out, masked with `mask`.
std::vector<uint8_t> clientFrame(uint8_t firstByte, const std::vector<uint8_t>& payload,
                                 std::array<uint8_t, 4> mask = {0x37, 0xfa, 0x21, 0x3d},
                                 bool masked = true) {
    std::vector<uint8_t> f{firstByte};
    uint8_t maskBit = masked ? 0x80 : 0;
    size_t n = payload.size();
    // The shortest length form is used: 300 bytes give 0x82, 0xfe, 0x01, 0x2c and then the mask,
    // eight bytes before the payload.
    if (n < 126) {
        f.push_back(static_cast<uint8_t>(maskBit | n));
    } else if (n <= 0xffff) {
        f.insert(f.end(), {static_cast<uint8_t>(maskBit | 126), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n)});
    } else {
        f.push_back(static_cast<uint8_t>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            f.push_back(static_cast<uint8_t>(uint64_t{n} >> shift));
    }
    if (masked)
        f.insert(f.end(), mask.begin(), mask.end());
    for (size_t i = 0; i < n; ++i)
        f.push_back(masked ? payload[i] ^ mask[i % 4] : payload[i]);
    return f;
}

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    // Counts 1 to 255, then wraps to 0. Neighbouring bytes differ, so a payload shifted by one
    // byte does not compare equal.
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

TEST(WebSocketFrames, UnmasksPayloadsOfEveryLengthForm) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{1500}, size_t{65535}}) {
        auto payload = counting(n);
        auto bytes = clientFrame(0x82, payload);
        bytes.push_back(0x99);  // the start of the next frame is left alone
        ClientFrame frame;
        // The limit is inclusive: the largest payload is exactly 65535 bytes.
        ASSERT_EQ(parseClientFrame(bytes, 65535, frame), FrameOutcome::complete) << n;
        EXPECT_EQ(frame.opcode, Opcode::binary);
        EXPECT_TRUE(frame.fin);
        EXPECT_EQ(std::vector<uint8_t>(frame.payload.begin(), frame.payload.end()), payload) << n;
        EXPECT_EQ(frame.frameBytes, bytes.size() - 1) << n;
    }
}

TEST(WebSocketFrames, AFrameCutAnywhereIsIncomplete) {
    auto whole = clientFrame(0x82, counting(300));
    // The frame is 308 bytes long, so the cuts fall inside the length field, the mask and the
    // payload in turn.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        ClientFrame frame;
        EXPECT_EQ(parseClientFrame(part, 65535, frame), FrameOutcome::incomplete) << cut;
        // An incomplete frame is parsed again once more bytes arrive; unmasking part of it now
        // would make the second pass mask those bytes again.
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << "left masked";
    }
}

TEST(WebSocketFrames, RefusesWhatTheProtocolForbids) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FrameOutcome outcome;
    };
    // First bytes hold FIN, three reserved bits and the opcode: 0xc2 sets a reserved bit, and 0x09
    // is a ping without FIN. The limit below is 1999, so the 126-byte ping breaks the
    // control-frame rule, not the limit. The last row announces 2^32 bytes, which would read as 0
    // if cut to 32 bits, and must be turned down before its mask or payload arrives.
    const Case cases[] = {
        {"unmasked client frame", clientFrame(0x82, counting(4), {}, false), FrameOutcome::refused},
        {"reserved bit", clientFrame(0xc2, counting(4)), FrameOutcome::refused},
        {"unknown data opcode", clientFrame(0x83, counting(4)), FrameOutcome::refused},
        {"unknown control opcode", clientFrame(0x8b, counting(4)), FrameOutcome::refused},
        {"fragmented ping", clientFrame(0x09, counting(4)), FrameOutcome::refused},
        {"ping over 125 bytes", clientFrame(0x89, counting(126)), FrameOutcome::refused},
        {"payload over the limit", clientFrame(0x82, counting(2000)), FrameOutcome::tooLarge},
        {"64-bit length, header only",
         {0x82, 0xff, 0, 0, 0, 1, 0, 0, 0, 0},
         FrameOutcome::tooLarge},
    };
    for (const auto& c : cases) {
        // The parser takes a buffer it may unmask in place, and the cases are const.
        auto bytes = c.bytes;
        ClientFrame frame;
        EXPECT_EQ(parseClientFrame(bytes, 1999, frame), c.outcome) << c.what;
    }
}

TEST(WebSocketFrames, ServerFramesAreFinalUnmaskedAndSizedByTheirLengthForm) {
    struct Case {
        size_t length;
        std::vector<uint8_t> header;
    };
    // 126 is the first length to need two extra bytes and 65536 (0x10000) the first to need eight,
    // in network byte order.
    const Case cases[] = {
        {0, {0x82, 0x00}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0x00, 126}},
        {65535, {0x82, 126, 0xff, 0xff}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out{0xee};  // frames are appended
        auto payload = counting(c.length);
        appendServerFrame(out, Opcode::binary, payload);
        ASSERT_EQ(out.size(), 1 + c.header.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), out.begin() + 1)) << c.length;
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + 1 + c.header.size()));
    }
    std::vector<uint8_t> close;
    appendServerFrame(close, Opcode::close, closePayload(1009));
    // 1009 is 0x03f1, sent high byte first; 0x88 is FIN with the close opcode.
    EXPECT_EQ(close, (std::vector<uint8_t>{0x88, 2, 0x03, 0xf1}));
}

}  // namespace
}  // namespace quorlin::devserver
