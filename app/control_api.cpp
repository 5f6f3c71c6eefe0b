#include "app/control_api.h"

#include "app/messages.h"

namespace quorlin {
namespace {

// The code point of the UTF-8 sequence starting at `at`, with its length; a stray byte reads
// as itself with length 1.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if ((lead & 0xC0) == 0x80 || lead >= 0xF8)
        return {lead, 1};
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    if (length == 1 || at + length > text.size())
        return {lead, 1};
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool isWhiteSpace(char32_t c) {
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0)
        return true;
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The start of the last UTF-8 sequence that ends at `end`.
size_t lastSequenceStart(std::string_view text, size_t end) {
    size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

std::string stripPrefix(std::string text, std::string_view prefix) {
    if (text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    return text;
}

// The host to name: the parsed URL's host (and port), else the text before the first "/"
// once a scheme prefix is gone.
std::string hostToName(const std::string& baseURL) {
    if (auto host = urlHostAndPort(baseURL))
        return *host;
    std::string rest = stripPrefix(stripPrefix(baseURL, "http://"), "https://");
    return rest.substr(0, rest.find('/'));
}

}  // namespace

std::string trimmedBaseURL(const std::string& serverURL) {
    size_t end = serverURL.find_last_not_of('/');
    return end == std::string::npos ? std::string() : serverURL.substr(0, end + 1);
}

std::string trimmedBaseURLWithDefault(const std::string& serverURL) {
    std::string trimmed = trimmedBaseURL(serverURL);
    return trimmed.empty() ? std::string(kDefaultBaseURL) : trimmed;
}

std::string baseURLFor(const Endpoint& endpoint, const std::string& serverURL) {
    switch (endpoint.base) {
        case BaseForm::Trimmed:
            return trimmedBaseURL(serverURL);
        case BaseForm::TrimmedWithDefault:
            return trimmedBaseURLWithDefault(serverURL);
        case BaseForm::AsStored:
            break;
    }
    return serverURL;
}

std::string trimSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = codePointAt(text, begin);
        if (!isWhiteSpace(c))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = lastSequenceStart(text, end);
        auto [c, length] = codePointAt(text, start);
        if (start + length != end || !isWhiteSpace(c))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

HttpRequest endpointRequest(const Endpoint& endpoint, std::string url) {
    HttpRequest request;
    request.method = endpoint.method;
    request.url = std::move(url);
    request.timeLimit = endpoint.timeLimit;
    return request;
}

HttpRequest endpointRequest(const Endpoint& endpoint, std::string url, const Json& body) {
    HttpRequest request = endpointRequest(endpoint, std::move(url));
    request.headers.emplace_back("Content-Type", "application/json");
    // Replaces bytes that are not UTF-8 (a host name, say) instead of throwing.
    request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return request;
}

void presentToken(const Endpoint& endpoint, HttpRequest& request, const std::string& token) {
    if (!endpoint.presentsToken || token.empty())
        return;
    request.url += "&token=" + escapeQueryComponent(token);
    request.headers.emplace_back("Authorization", "Bearer " + token);
}

Envelope decodeEnvelope(const std::string& body, AfterValue after) {
    Envelope envelope;
    std::optional<Json> read = parseJsonText(body, after);
    if (!read || !read->is_object())
        return envelope;
    Json& parsed = *read;
    bool complete = true;
    if (auto code = parsed.find("code"); code != parsed.end() && !code->is_null()) {
        if (code->is_number_integer()) {
            envelope.code = code->get<int64_t>();
        } else {
            complete = false;
        }
    }
    if (auto message = parsed.find("message"); message != parsed.end() && !message->is_null()) {
        if (message->is_string()) {
            envelope.message = message->get<std::string>();
        } else {
            complete = false;
        }
    }
    if (auto data = parsed.find("data"); data != parsed.end())
        envelope.data = std::move(*data);
    envelope.complete = complete;
    return envelope;
}

ErrorKind statusKind(int httpStatus) {
    switch (httpStatus) {
        case 401:
            return ErrorKind::Unauthorized;
        case 403:
            return ErrorKind::Blocked;
        default:
            return ErrorKind::Other;
    }
}

ErrorKind refusalKind(int httpStatus, const Envelope& envelope) {
    ErrorKind byStatus = statusKind(httpStatus);
    ErrorKind byCode = envelope.code >= 400 && envelope.code < 600
                           ? statusKind(static_cast<int>(envelope.code))
                           : ErrorKind::Other;
    if (byStatus == ErrorKind::Blocked || byCode == ErrorKind::Blocked)
        return ErrorKind::Blocked;
    if (byStatus == ErrorKind::Unauthorized || byCode == ErrorKind::Unauthorized)
        return ErrorKind::Unauthorized;
    return ErrorKind::Other;
}

std::string formatNetworkError(std::string_view action, const std::string& baseURL,
                               const Error* error) {
    if (error == nullptr)
        return "";
    return connectionFailedMessage(action, hostToName(baseURL), error->kind);
}

}  // namespace quorlin
