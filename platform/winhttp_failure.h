#pragma once
// WinHTTP's transport failures as errors: the kind says what happened, the words (in the
// vocabulary of platform/http.h: "EOF",
// "connection refused", "timeout", "no such host", "tls"/"certificate", or a plain phrase for
// anything else, followed by the error number in parentheses for diagnosis) say it for the
// log. The text never holds the request's URL.

#include <string>

#include "platform/result.h"

namespace quorlin {

// `code` is the GetLastError() value of the failed WinHTTP call (an ERROR_WINHTTP_* number or
// a Winsock error such as WSAETIMEDOUT).
std::string describeWinHttpFailure(unsigned long code);
// What kind of failure the code is.
ErrorKind winHttpFailureKind(unsigned long code);
// The failure with its kind and its words.
Error winHttpFailure(unsigned long code);

}  // namespace quorlin
