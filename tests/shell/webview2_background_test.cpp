#include <gtest/gtest.h>

#include "shell/webview2_background.h"

namespace quorlin {
namespace {

struct BackgroundCase {
    const char* name;
    Rgba colour;
    const char* value;
};

class WebView2Background : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(WebView2Background, AlphaFirstThenRedGreenBlue) {
    EXPECT_EQ(webView2BackgroundValue(GetParam().colour), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebView2Background,
    ::testing::Values(BackgroundCase{"PageColour", {11, 17, 32, 255}, "FF0B1120"},
                      // WebView2 refuses translucent colours: any alpha but 0 is opaque.
                      BackgroundCase{"TranslucentBecomesOpaque", {1, 2, 3, 1}, "FF010203"},
                      BackgroundCase{"Transparent", {1, 2, 3, 0}, "00010203"},
                      BackgroundCase{"OutOfRangeClamped", {-4, 300, 16, 255}, "FF00FF10"}),
    [](const auto& info) { return info.param.name; });

TEST(WebView2Background, WindowOptionsColourIsOpaqueFromTheFirstFrame) {
    EXPECT_EQ(webView2BackgroundValue(WindowOptions().background), "FF0F172A");
}

}  // namespace
}  // namespace quorlin
