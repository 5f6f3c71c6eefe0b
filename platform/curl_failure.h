#pragma once
// Words for libcurl's transport failures, in the vocabulary of platform/http.h: "EOF",
// "connection refused", "timeout", "no such host", "tls"/"certificate", or a plain phrase for
// anything else. `detail` is the library's own text, kept in parentheses for diagnosis.

#include <string>

namespace quorlin {

// `curlCode` is a CURLcode, `osErrno` the system error behind it (0 when none).
std::string describeCurlFailure(int curlCode, int osErrno, const std::string& detail);

// libcurl's own error text for a request to `url`, made safe to show: the URL and its query
// (which may carry a token or password) are removed, and so is a host name that holds one of
// the classifying words ("geofence" holds "eof"), so that only the leading words classify.
std::string diagnoseCurlFailure(const std::string& curlText, const std::string& url);

}  // namespace quorlin
