#pragma once
// Words for WinHTTP's transport failures, in the vocabulary of platform/http.h: "EOF",
// "connection refused", "timeout", "no such host", "tls"/"certificate", or a plain phrase for
// anything else, followed by the error number in parentheses for diagnosis. The text never
// holds the request's URL.

#include <string>

namespace quorlin {

// `code` is the GetLastError() value of the failed WinHTTP call (an ERROR_WINHTTP_* number or
// a Winsock error such as WSAETIMEDOUT).
std::string describeWinHttpFailure(unsigned long code);

}  // namespace quorlin
