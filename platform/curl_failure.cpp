/*
 * Turns libcurl's transport failures into an error kind and words for the log. One table maps a
 * curl code, and for connect, send and receive failures also the system's errno, to a kind and a
 * leading phrase; the library's own text follows that phrase in parentheses. A separate step
 * strips the URL, its query and misleading host names from the library's text. No function here
 * applies it to `detail`, so a caller has to run it first.
 */
#include "platform/curl_failure.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quorlin {
namespace {

// A phrase in the words of platform/http.h with the kind of failure it names.
struct Phrase {
    ErrorKind kind;
    const char* text;
};

Phrase connectFailure(int osErrno) {
    switch (osErrno) {
        case ECONNREFUSED:
            return {ErrorKind::Refused, "connection refused"};
        case ETIMEDOUT:
            return {ErrorKind::TimedOut, "timeout while connecting"};
        case ENETUNREACH:
            return {ErrorKind::Other, "network is unreachable"};
        case EHOSTUNREACH:
            return {ErrorKind::Other, "no route to host"};
        default:
            return {ErrorKind::Other, "connect failed"};
    }
}

// A reset or a broken pipe is the peer cutting the connection before the reply was whole.
Phrase transferFailure(int osErrno, const char* what) {
    if (osErrno == ECONNRESET || osErrno == EPIPE)
        return {ErrorKind::EndOfStream, "unexpected EOF: connection reset"};
    if (osErrno == ETIMEDOUT)
        return {ErrorKind::TimedOut, "timeout"};
    // `what` is used only when errno names nothing more exact: a receive error with errno 0 reads
    // "read failed".
    return {ErrorKind::Other, what};
}

Phrase phrase(int curlCode, int osErrno) {
    switch (curlCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {ErrorKind::NoHost, "no such host"};
        // curl gives this one code for refused, timed-out and unreachable connects alike, so errno
        // decides; 0 ends as "connect failed".
        case CURLE_COULDNT_CONNECT:
            return connectFailure(osErrno);
        case CURLE_OPERATION_TIMEDOUT:
            return {ErrorKind::TimedOut, "timeout"};
        // Here nothing of a reply came, while a partial file broke off midway; the kind is the
        // same and only the words differ.
        case CURLE_GOT_NOTHING:
            return {ErrorKind::EndOfStream, "EOF"};
        case CURLE_PARTIAL_FILE:
            return {ErrorKind::EndOfStream, "unexpected EOF"};
        case CURLE_RECV_ERROR:
            return transferFailure(osErrno, "read failed");
        case CURLE_SEND_ERROR:
            return transferFailure(osErrno, "write failed");
        case CURLE_PEER_FAILED_VERIFICATION:
            return {ErrorKind::Certificate, "tls: certificate verification failed"};
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CLIENTCERT:
            return {ErrorKind::Certificate, "tls: client certificate problem"};
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            return {ErrorKind::Certificate, "tls: certificate store unreadable"};
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return {ErrorKind::Certificate, "tls: certificate rejected"};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return {ErrorKind::Tls, "tls handshake failed"};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return {ErrorKind::Other, "unsupported protocol scheme"};
        case CURLE_URL_MALFORMAT:
            return {ErrorKind::Other, "invalid URL"};
        case CURLE_WEIRD_SERVER_REPLY:
            return {ErrorKind::Other, "malformed HTTP response"};
        default:
            return {ErrorKind::Other, "request failed"};
    }
}

// Replaces every copy of `part` in `text`.
void scrub(std::string& text, const std::string& part) {
    // An empty string matches at every position, so the loop below would insert dots without end.
    if (part.empty())
        return;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.replace(at, part.size(), "...");
        // Steps past the three dots just written; otherwise a `part` of "." would match its own
        // replacement for ever.
        at += 3;
    }
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives the host as libcurl's parser sees it, or an empty string when `url` does not parse. The
// flag admits schemes that this libcurl cannot transfer.
std::string hostOf(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    if (parsed != nullptr &&
        curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

// Matches inside words and in any case: "ATLSRV" counts because it holds "tls".
bool holdsClassifyingWord(const std::string& text) {
    std::string l = lower(text);
    for (const char* word :
         {"eof", "refused", "timeout", "deadline", "no such host", "tls", "certificate"}) {
        if (l.find(word) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// The whole URL goes first: removing the query before it would change the text so that the URL no
// longer matched. The second pass catches the query where it stands alone. A host without a
// classifying word stays.
std::string diagnoseCurlFailure(const std::string& curlText, const std::string& url) {
    std::string text = curlText;
    scrub(text, url);
    size_t query = url.find('?');
    if (query != std::string::npos)
        scrub(text, url.substr(query + 1));
    std::string host = hostOf(url);
    if (holdsClassifyingWord(host))
        scrub(text, host);
    return text;
}

// With CURLE_GOT_NOTHING and the detail "Empty reply from server" the result is "EOF (Empty reply
// from server)"; an empty `detail` is filled from curl's generic text for the code.
std::string describeCurlFailure(int curlCode, int osErrno, const std::string& detail) {
    std::string text = phrase(curlCode, osErrno).text;
    std::string why = detail.empty() ? curl_easy_strerror(static_cast<CURLcode>(curlCode)) : detail;
    if (!why.empty())
        text += " (" + why + ")";
    return text;
}

ErrorKind curlFailureKind(int curlCode, int osErrno) {
    return phrase(curlCode, osErrno).kind;
}

// Both calls look up the same pair of codes, so the kind and the leading phrase always agree.
Error curlFailure(int curlCode, int osErrno, const std::string& detail) {
    return Error(curlFailureKind(curlCode, osErrno),
                 describeCurlFailure(curlCode, osErrno, detail));
}

}  // namespace quorlin
