/*
 * Checks which URL patterns corsPatternsFor derives from a server address, one table row per
 * address.
 */
#include <gtest/gtest.h>

#include "shell/gtk_shell.h"

namespace quorlin {
namespace {

struct CorsCase {
    const char* url;
    std::vector<std::string> patterns;
};

class CorsPatterns : public ::testing::TestWithParam<CorsCase> {};

TEST_P(CorsPatterns, CoverTheControlServer) {
    EXPECT_EQ(corsPatternsFor(GetParam().url), GetParam().patterns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorsPatterns,
    ::testing::Values(CorsCase{"http://127.0.0.1:8080",
                               {"http://127.0.0.1:8080/*", "http://127.0.0.1/*"}},
                      CorsCase{"HTTPS://zt.example.com/base/", {"https://zt.example.com/*"}},
                      CorsCase{"https://[::1]:9443/x", {"https://[::1]:9443/*"}},
                      CorsCase{"ftp://files.example", {}}, CorsCase{"127.0.0.1:8080", {}},
                      CorsCase{"", {}}));

}  // namespace
}  // namespace quorlin
