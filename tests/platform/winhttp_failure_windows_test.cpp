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
    ErrorKind kind;
};

class WinHttpFailureWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(WinHttpFailureWords, StartWithTheClassifyingWordsAndKeepTheNumber) {
    std::string text = describeWinHttpFailure(GetParam().code);
    EXPECT_EQ(text.rfind(GetParam().starts, 0), 0u) << text;
    std::string number = "(WinHTTP error " + std::to_string(GetParam().code) + ")";
    EXPECT_NE(text.find(number), std::string::npos) << text;
    Error error = winHttpFailure(GetParam().code);
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_EQ(error.message, text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpFailureWords,
    ::testing::Values(
        WordCase{"WinHttpTimeout", ERROR_WINHTTP_TIMEOUT, "timeout", ErrorKind::TimedOut},
        WordCase{"WinsockTimeout", WSAETIMEDOUT, "timeout", ErrorKind::TimedOut},
        WordCase{"NameLookup", ERROR_WINHTTP_NAME_NOT_RESOLVED, "no such host", ErrorKind::NoHost},
        WordCase{"CannotConnect", ERROR_WINHTTP_CANNOT_CONNECT, "connection refused",
                 ErrorKind::Refused},
        WordCase{"Reset", ERROR_WINHTTP_CONNECTION_ERROR, "unexpected EOF", ErrorKind::EndOfStream},
        WordCase{"NoReply", ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "EOF", ErrorKind::EndOfStream},
        WordCase{"Certificate", ERROR_WINHTTP_SECURE_FAILURE, "tls: certificate",
                 ErrorKind::Certificate},
        WordCase{"Authority", ERROR_WINHTTP_SECURE_INVALID_CA, "tls: certificate",
                 ErrorKind::Certificate},
        WordCase{"Handshake", ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "tls", ErrorKind::Tls},
        WordCase{"Scheme", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "unsupported protocol",
                 ErrorKind::Other},
        WordCase{"Other", ERROR_WINHTTP_INTERNAL_ERROR, "request failed", ErrorKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
