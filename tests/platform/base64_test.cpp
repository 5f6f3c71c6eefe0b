#include <gtest/gtest.h>

#include "platform/base64.h"

namespace quorlin {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64Encode(plain), text) << plain;
        auto back = base64Decode(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(*back, plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueWithoutLineBreaks) {
    std::string bytes;
    for (int i = 0; i < 256 * 3; ++i)
        bytes.push_back(static_cast<char>(i % 256));
    std::string text = base64Encode(bytes);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    auto back = base64Decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
}

TEST(Base64, RefusesTextThatIsNotBase64) {
    for (const char* bad : {"Zm9", "Zm9v!A==", "Zm 9v", "Zg==\n"}) {
        EXPECT_FALSE(base64Decode(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace quorlin
