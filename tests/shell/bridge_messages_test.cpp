#include "shell/bridge_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

// A call of "SaveClientConfig" whose one argument nests `levels` arrays deep (the message
// object and the argument list are two levels more).
std::string callWithArgumentNested(size_t levels) {
    return R"({"id":9,"method":"SaveClientConfig","args":[)" + std::string(levels, '[') +
           std::string(levels, ']') + "]}";
}

TEST(BridgeMessages, ACallNestedDeeperThanTheLimitIsNotACall) {
    auto atLimit = parseBridgeCall(callWithArgumentNested(kMaxJsonDepth - 2));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->id, 9);
    EXPECT_EQ(atLimit->args.size(), 1u);
    for (size_t levels : {kMaxJsonDepth - 1, size_t{5000}, size_t{200000}})
        EXPECT_FALSE(parseBridgeCall(callWithArgumentNested(levels))) << levels;
}

TEST(BridgeMessages, TextAfterTheCallMakesItNoCall) {
    EXPECT_TRUE(parseBridgeCall(R"( {"id":1,"method":"GetProfiles","args":[]} )"));
    EXPECT_FALSE(parseBridgeCall(R"({"id":1,"method":"GetProfiles","args":[]} {"id":2})"));
}

}  // namespace
}  // namespace quorlin
