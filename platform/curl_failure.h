#pragma once
// libcurl's transport failures as errors: the kind says what happened, the words (in the
// vocabulary of platform/http.h: "EOF", "connection refused", "timeout", "no such host",
// "tls"/"certificate", or a plain phrase for anything else) say it for the log. `detail` is
// the library's own text, kept in parentheses for diagnosis.

#include <string>

#include "platform/result.h"

namespace quorlin {

// `curlCode` is a CURLcode, `osErrno` the system error behind it (0 when none).
std::string describeCurlFailure(int curlCode, int osErrno, const std::string& detail);
// What kind of failure the code (and the system error behind it) is.
ErrorKind curlFailureKind(int curlCode, int osErrno);
// The failure with its kind and its words.
Error curlFailure(int curlCode, int osErrno, const std::string& detail);

// libcurl's own error text for a request to `url`, made safe to show: the URL and its query
// (which may carry a token or password) are removed, and so is a host name that holds one of
// the classifying words ("geofence" holds "eof"), so that the text never reads as another
// failure than the one its leading words name.
std::string diagnoseCurlFailure(const std::string& curlText, const std::string& url);

}  // namespace quorlin
