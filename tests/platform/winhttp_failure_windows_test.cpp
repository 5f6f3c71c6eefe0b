#include <winsock2.h>
// winsock2.h before windows.h
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include "platform/winhttp_failure.h"

namespace quorlin {
namespace {

struct WordCase {
    const char* name;
    unsigned long code;
    const char* starts;
};

class WinHttpFailureWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(WinHttpFailureWords, StartWithTheClassifyingWordsAndKeepTheNumber) {
    std::string text = describeWinHttpFailure(GetParam().code);
    EXPECT_EQ(text.rfind(GetParam().starts, 0), 0u) << text;
    std::string number = "(WinHTTP error " + std::to_string(GetParam().code) + ")";
    EXPECT_NE(text.find(number), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpFailureWords,
    ::testing::Values(WordCase{"WinHttpTimeout", ERROR_WINHTTP_TIMEOUT, "timeout"},
                      WordCase{"WinsockTimeout", WSAETIMEDOUT, "timeout"},
                      WordCase{"NameLookup", ERROR_WINHTTP_NAME_NOT_RESOLVED, "no such host"},
                      WordCase{"CannotConnect", ERROR_WINHTTP_CANNOT_CONNECT, "connection refused"},
                      WordCase{"Reset", ERROR_WINHTTP_CONNECTION_ERROR, "unexpected EOF"},
                      WordCase{"NoReply", ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "EOF"},
                      WordCase{"Certificate", ERROR_WINHTTP_SECURE_FAILURE, "tls: certificate"},
                      WordCase{"Authority", ERROR_WINHTTP_SECURE_INVALID_CA, "tls: certificate"},
                      WordCase{"Handshake", ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "tls"},
                      WordCase{"Scheme", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "unsupported protocol"},
                      WordCase{"Other", ERROR_WINHTTP_INTERNAL_ERROR, "request failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
