#include "platform/result.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(ErrorTest, WrappingKeepsTheKindAndTheCause) {
    Error inner(ErrorKind::Refused, "connection refused");
    Error outer = Error::wrap("dial", Error::wrap("connect", inner));
    EXPECT_EQ(outer.message, "dial: connect: connection refused");
    EXPECT_TRUE(outer.is(ErrorKind::Refused));
    ASSERT_NE(outer.cause, nullptr);
    ASSERT_NE(outer.cause->cause, nullptr);
    EXPECT_EQ(outer.cause->cause->message, "connection refused");
}

TEST(ErrorTest, AnErrorMadeFromWordsAloneHasNoKind) {
    EXPECT_TRUE(Error("something").is(ErrorKind::Other));
    EXPECT_FALSE(Error::wrap("x", Error("y")).is(ErrorKind::TimedOut));
}

}  // namespace
}  // namespace quorlin
