#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/curl_failure.h"

namespace quorlin {
namespace {

struct DescriptionCase {
    const char* name;
    int code;
    int osErrno;
    const char* starts;
    ErrorKind kind;
};

class CurlFailureWords : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(CurlFailureWords, StartWithTheClassifyingWords) {
    std::string text = describeCurlFailure(GetParam().code, GetParam().osErrno, "why");
    EXPECT_EQ(text.rfind(GetParam().starts, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 6), " (why)");
    Error error = curlFailure(GetParam().code, GetParam().osErrno, "why");
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_EQ(error.message, text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlFailureWords,
    ::testing::Values(
        DescriptionCase{"NameLookup", CURLE_COULDNT_RESOLVE_HOST, 0, "no such host",
                        ErrorKind::NoHost},
        DescriptionCase{"Refused", CURLE_COULDNT_CONNECT, ECONNREFUSED, "connection refused",
                        ErrorKind::Refused},
        DescriptionCase{"ConnectTimedOut", CURLE_COULDNT_CONNECT, ETIMEDOUT, "timeout",
                        ErrorKind::TimedOut},
        DescriptionCase{"Unreachable", CURLE_COULDNT_CONNECT, ENETUNREACH, "network is unreachable",
                        ErrorKind::Other},
        DescriptionCase{"OverallLimit", CURLE_OPERATION_TIMEDOUT, 0, "timeout",
                        ErrorKind::TimedOut},
        DescriptionCase{"EmptyReply", CURLE_GOT_NOTHING, 0, "EOF", ErrorKind::EndOfStream},
        DescriptionCase{"Truncated", CURLE_PARTIAL_FILE, 0, "unexpected EOF",
                        ErrorKind::EndOfStream},
        DescriptionCase{"Reset", CURLE_RECV_ERROR, ECONNRESET, "unexpected EOF",
                        ErrorKind::EndOfStream},
        DescriptionCase{"Certificate", CURLE_PEER_FAILED_VERIFICATION, 0, "tls: certificate",
                        ErrorKind::Certificate},
        DescriptionCase{"Handshake", CURLE_SSL_CONNECT_ERROR, 0, "tls", ErrorKind::Tls},
        DescriptionCase{"ReadFailed", CURLE_RECV_ERROR, 0, "read failed", ErrorKind::Other},
        DescriptionCase{"Scheme", CURLE_UNSUPPORTED_PROTOCOL, 0, "unsupported protocol",
                        ErrorKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurlFailureWords, FallBackToTheLibrarysTextWithoutDetail) {
    EXPECT_EQ(describeCurlFailure(CURLE_GOT_NOTHING, 0, ""),
              std::string("EOF (") + curl_easy_strerror(CURLE_GOT_NOTHING) + ")");
}

TEST(CurlFailureWords, DiagnosisDropsTheUrlItsQueryAndMisleadingHostNames) {
    const std::string url = "http://geofence.example:8080/api?token=tok-1&password=pw-1";
    EXPECT_EQ(diagnoseCurlFailure("Failed to connect to geofence.example port 8080: refused", url),
              "Failed to connect to ... port 8080: refused");
    EXPECT_EQ(diagnoseCurlFailure("URL rejected: " + url, url), "URL rejected: ...");
    EXPECT_EQ(diagnoseCurlFailure("bad query token=tok-1&password=pw-1", url), "bad query ...");
    EXPECT_EQ(diagnoseCurlFailure("Could not resolve host: gw.example", "http://gw.example/x"),
              "Could not resolve host: gw.example");
    // Whatever the host is called, the leading words alone decide the wording.
    std::string text =
        describeCurlFailure(CURLE_COULDNT_CONNECT, ECONNREFUSED,
                            diagnoseCurlFailure("Failed to connect to geofence.example", url));
    EXPECT_EQ(text.find("eof"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorlin
