#include "platform/curl_failure.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quorlin {
namespace {

std::string connectFailure(int osErrno) {
    switch (osErrno) {
        case ECONNREFUSED:
            return "connection refused";
        case ETIMEDOUT:
            return "timeout while connecting";
        case ENETUNREACH:
            return "network is unreachable";
        case EHOSTUNREACH:
            return "no route to host";
        default:
            return "connect failed";
    }
}

// A reset or a broken pipe is the peer cutting the connection before the reply was whole.
std::string transferFailure(int osErrno, const char* what) {
    if (osErrno == ECONNRESET || osErrno == EPIPE)
        return "unexpected EOF: connection reset";
    if (osErrno == ETIMEDOUT)
        return "timeout";
    return what;
}

std::string phrase(int curlCode, int osErrno) {
    switch (curlCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "no such host";
        case CURLE_COULDNT_CONNECT:
            return connectFailure(osErrno);
        case CURLE_OPERATION_TIMEDOUT:
            return "timeout";
        case CURLE_GOT_NOTHING:
            return "EOF";
        case CURLE_PARTIAL_FILE:
            return "unexpected EOF";
        case CURLE_RECV_ERROR:
            return transferFailure(osErrno, "read failed");
        case CURLE_SEND_ERROR:
            return transferFailure(osErrno, "write failed");
        case CURLE_PEER_FAILED_VERIFICATION:
            return "tls: certificate verification failed";
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CLIENTCERT:
            return "tls: client certificate problem";
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            return "tls: certificate store unreadable";
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return "tls: certificate rejected";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return "tls handshake failed";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "unsupported protocol scheme";
        case CURLE_URL_MALFORMAT:
            return "invalid URL";
        case CURLE_WEIRD_SERVER_REPLY:
            return "malformed HTTP response";
        default:
            return "request failed";
    }
}

// Replaces every copy of `part` in `text`.
void scrub(std::string& text, const std::string& part) {
    if (part.empty())
        return;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.replace(at, part.size(), "...");
        at += 3;
    }
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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

std::string describeCurlFailure(int curlCode, int osErrno, const std::string& detail) {
    std::string text = phrase(curlCode, osErrno);
    std::string why = detail.empty() ? curl_easy_strerror(static_cast<CURLcode>(curlCode)) : detail;
    if (!why.empty())
        text += " (" + why + ")";
    return text;
}

}  // namespace quorlin
