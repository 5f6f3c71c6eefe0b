#include "platform/connection_table.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace quorlin {
namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < line.size()) {
        while (i < line.size() && space(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !space(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

constexpr unsigned kMaxPort = 65535;

// Digits only: from_chars would also take a sign.
std::optional<int> decimalPort(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port > kMaxPort)
        return std::nullopt;
    return static_cast<int>(port);
}

std::optional<unsigned> hexNumber(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// States of the kernel's table by number, in netstat's words.
const char* netstatStateName(unsigned code) {
    static const std::array<const char*, 12> names = {
        "",          "ESTABLISHED", "SYN_SENT",   "SYN_RECEIVED", "FIN_WAIT_1", "FIN_WAIT_2",
        "TIME_WAIT", "CLOSED",      "CLOSE_WAIT", "LAST_ACK",     "LISTENING",  "CLOSING"};
    return code < names.size() ? names[code] : "";
}

}  // namespace

std::optional<TcpConnection> parseNetstatLine(std::string_view line) {
    auto f = fields(line);
    if (f.size() <= 3 || !equalsIgnoringCase(f[0], "TCP"))
        return std::nullopt;
    std::string_view remote = f[2];
    auto colon = remote.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = remote.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
        if (host.size() < 2 || host.front() != '[' || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    auto port = decimalPort(remote.substr(colon + 1));
    if (!port)
        return std::nullopt;
    return TcpConnection{std::string(f[3]), std::string(host), *port};
}

std::vector<TcpConnection> parseNetstatOutput(std::string_view output) {
    std::vector<TcpConnection> out;
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos)
            end = output.size();
        if (auto c = parseNetstatLine(output.substr(start, end - start)))
            out.push_back(*c);
        start = end + 1;
    }
    return out;
}

std::vector<TcpConnection> parseProcNetTcp(std::string_view table) {
    std::vector<TcpConnection> out;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        auto f = fields(table.substr(start, end - start));
        start = end + 1;
        // "sl local_address rem_address st ..." with addresses as HEXADDR:HEXPORT.
        if (f.size() < 4 || f[0].empty() || f[0].back() != ':')
            continue;
        auto colon = f[2].find(':');
        if (colon == std::string_view::npos)
            continue;
        auto address = hexNumber(f[2].substr(0, colon));
        auto port = hexNumber(f[2].substr(colon + 1));
        auto state = hexNumber(f[3]);
        if (!address || !port || !state || *port > kMaxPort)
            continue;
        // The address is in the kernel's byte order, which is little-endian here.
        char host[16];
        std::snprintf(host, sizeof host, "%u.%u.%u.%u", *address & 0xFF, (*address >> 8) & 0xFF,
                      (*address >> 16) & 0xFF, (*address >> 24) & 0xFF);
        out.push_back(TcpConnection{netstatStateName(*state), host, static_cast<int>(*port)});
    }
    return out;
}

}  // namespace quorlin
