#pragma once
// Words for libcurl's transport failures, in the vocabulary of platform/http.h: "EOF",
// "connection refused", "timeout", "no such host", "tls"/"certificate", or a plain phrase for
// anything else. `detail` is the library's own text, kept in parentheses for diagnosis.

#include <string>

namespace quorlin {

// `curlCode` is a CURLcode, `osErrno` the system error behind it (0 when none).
std::string describeCurlFailure(int curlCode, int osErrno, const std::string& detail);

}  // namespace quorlin
