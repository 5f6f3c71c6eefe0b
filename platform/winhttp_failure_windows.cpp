#include "platform/winhttp_failure.h"

#include <winsock2.h>
// winsock2.h before windows.h
#include <windows.h>
#include <winhttp.h>

namespace quorlin {
namespace {

// A phrase in the words of platform/http.h with the kind of failure it names.
struct Phrase {
    ErrorKind kind;
    const char* text;
};

Phrase phrase(unsigned long code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return {ErrorKind::TimedOut, "timeout"};
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return {ErrorKind::NoHost, "no such host"};
        // WinHTTP reports a refused connection as one it could not make at all.
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case WSAECONNREFUSED:
            return {ErrorKind::Refused, "connection refused"};
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case WSAECONNRESET:
            return {ErrorKind::EndOfStream, "unexpected EOF: connection reset"};
        // What WinHTTP says when the server closes the connection without a reply.
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return {ErrorKind::EndOfStream, "EOF (no valid reply)"};
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
            return {ErrorKind::Certificate, "tls: certificate verification failed"};
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return {ErrorKind::Certificate, "tls: certificate rejected"};
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return {ErrorKind::Certificate, "tls: client certificate problem"};
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return {ErrorKind::Tls, "tls handshake failed"};
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return {ErrorKind::Other, "unsupported protocol scheme"};
        case ERROR_WINHTTP_INVALID_URL:
            return {ErrorKind::Other, "invalid URL"};
        case ERROR_WINHTTP_HEADER_NOT_FOUND:
            return {ErrorKind::Other, "malformed HTTP response"};
        default:
            return {ErrorKind::Other, "request failed"};
    }
}

}  // namespace

std::string describeWinHttpFailure(unsigned long code) {
    return std::string(phrase(code).text) + " (WinHTTP error " + std::to_string(code) + ")";
}

ErrorKind winHttpFailureKind(unsigned long code) {
    return phrase(code).kind;
}

Error winHttpFailure(unsigned long code) {
    return Error(winHttpFailureKind(code), describeWinHttpFailure(code));
}

}  // namespace quorlin
