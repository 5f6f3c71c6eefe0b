#include "service/config_fields.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "tunnel/routes.h"

namespace quorlin::service {
namespace {

using nlohmann::json;

bool allOf(std::string_view text, const std::function<bool(unsigned char)>& allowed) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return allowed(static_cast<unsigned char>(c)); });
}

bool isDecimal(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || !allOf(text, ::isdigit))
        return false;
    return text.size() == 1 || text.front() != '0';
}

bool parseIPv4(std::string_view text, uint32_t& value) {
    value = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = text.find('.');
        // Three dots exactly: one after each of the first three parts, none after the last.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        std::string_view digits = text.substr(0, dot);
        if (!isDecimal(digits, 3))
            return false;
        int number = std::stoi(std::string(digits));
        if (number > 255)
            return false;
        value = (value << 8) | static_cast<uint32_t>(number);
        text.remove_prefix(part < 3 ? dot + 1 : text.size());
    }
    return true;
}

bool isPrintableWord(std::string_view text) {
    return allOf(text, [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

bool isHostText(std::string_view text) {
    return text.size() <= kMaxHostLength && allOf(text, [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == ':';
           });
}

Error refused(const std::string& field, const std::string& why) {
    return Error("field " + field + ": " + why);
}

// One field's reader: checks the JSON value and stores it in the configuration.
using FieldReader = std::function<Result<void>(const json&, tunnel::Config&)>;

FieldReader text(std::string tunnel::Config::*member, std::function<bool(std::string_view)> ok,
                 bool emptyAllowed) {
    return [member, ok, emptyAllowed](const json& value, tunnel::Config& cfg) -> Result<void> {
        if (!value.is_string())
            return Error("not a string");
        const auto& chosen = value.get_ref<const std::string&>();
        if (!(chosen.empty() ? emptyAllowed : ok(chosen)))
            return Error("value refused");
        cfg.*member = chosen;
        return {};
    };
}

FieldReader number(int tunnel::Config::*member, int low, int high) {
    return [member, low, high](const json& value, tunnel::Config& cfg) -> Result<void> {
        if (!value.is_number_integer())
            return Error("not an integer");
        auto chosen = value.get<int64_t>();
        if (chosen < low || chosen > high)
            return Error("outside " + std::to_string(low) + ".." + std::to_string(high));
        cfg.*member = static_cast<int>(chosen);
        return {};
    };
}

FieldReader list(std::vector<std::string> tunnel::Config::*member, size_t most,
                 std::function<bool(std::string_view)> ok) {
    return [member, most, ok](const json& value, tunnel::Config& cfg) -> Result<void> {
        if (!value.is_array())
            return Error("not a list");
        if (value.size() > most)
            return Error("more than " + std::to_string(most) + " entries");
        std::vector<std::string> chosen;
        for (const json& entry : value) {
            if (!entry.is_string() || !ok(entry.get_ref<const std::string&>()))
                return Error("entry " + std::to_string(chosen.size()) + " refused");
            chosen.push_back(entry.get<std::string>());
        }
        cfg.*member = std::move(chosen);
        return {};
    };
}

// A field a client of an earlier version may still send: checked like the others, then
// dropped, since nothing reads it any more.
FieldReader retiredNumber(int low, int high) {
    return [low, high](const json& value, tunnel::Config&) -> Result<void> {
        if (!value.is_number_integer())
            return Error("not an integer");
        auto given = value.get<int64_t>();
        if (given < low || given > high)
            return Error("outside " + std::to_string(low) + ".." + std::to_string(high));
        return {};
    };
}

constexpr const char* kSplitName = "split";
constexpr const char* kGlobalName = "global";

FieldReader routingMode() {
    return [](const json& value, tunnel::Config& cfg) -> Result<void> {
        if (!value.is_string())
            return Error("not a string");
        const auto& chosen = value.get_ref<const std::string&>();
        if (chosen == kSplitName)
            cfg.routingMode = tunnel::RoutingMode::Split;
        else if (chosen == kGlobalName)
            cfg.routingMode = tunnel::RoutingMode::Full;
        else
            return Error("value refused");
        return {};
    };
}

const std::map<std::string, FieldReader>& fieldReaders() {
    using C = tunnel::Config;
    static const std::map<std::string, FieldReader> readers = {
        {"interface_name", text(&C::interfaceName, isSafeInterfaceName, true)},
        {"vip", text(&C::address, isIPv4Address, true)},
        {"subnet_mask", text(&C::subnetMask, isIPv4Netmask, true)},
        {"mtu", number(&C::mtu, 0, 65535)},
        {"routes", list(&C::routes, kMaxRoutes, isIPv4Prefix)},
        {"gateway_ip", text(&C::gatewayIP, isHostText, true)},
        {"gateway_port", number(&C::gatewayPort, 0, 65535)},
        {"dns_servers", list(&C::dnsServers, kMaxDNSServers, isIPv4Address)},
        {"data_channel_url", text(&C::dataChannelURL, isDataChannelURL, true)},
        {"routing_mode", routingMode()},
        // Once the keep-alive interval; the engine's own interval is fixed now.
        {"keepalive_sec", retiredNumber(0, 300)},
    };
    return readers;
}

}  // namespace

bool isIPv4Address(std::string_view text) {
    uint32_t value;
    return parseIPv4(text, value);
}

bool isIPv4Prefix(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos || !isIPv4Address(text.substr(0, slash)))
        return false;
    std::string_view length = text.substr(slash + 1);
    return isDecimal(length, 2) && std::stoi(std::string(length)) <= 32;
}

bool isIPv4Netmask(std::string_view text) {
    uint32_t mask;
    if (!parseIPv4(text, mask))
        return false;
    uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;  // ones, then only zeros
}

bool isSafeInterfaceName(std::string_view text) {
    return !text.empty() && text.size() <= kMaxInterfaceNameLength &&
           allOf(text, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

bool isDataChannelURL(std::string_view text) {
    if (text.size() > kMaxURLLength || !isPrintableWord(text))
        return false;
    for (std::string_view scheme : {"ws://", "wss://"}) {
        if (text.substr(0, scheme.size()) == scheme)
            return text.size() > scheme.size();
    }
    return false;
}

nlohmann::json configToJson(const tunnel::Config& cfg) {
    return json{{"interface_name", cfg.interfaceName},
                {"vip", cfg.address},
                {"subnet_mask", cfg.subnetMask},
                {"mtu", cfg.mtu},
                {"routes", cfg.routes},
                {"gateway_ip", cfg.gatewayIP},
                {"gateway_port", cfg.gatewayPort},
                {"dns_servers", cfg.dnsServers},
                {"data_channel_url", cfg.dataChannelURL},
                {"routing_mode", routingModeName(cfg.routingMode)}};
}

const char* routingModeName(tunnel::RoutingMode mode) {
    return mode == tunnel::RoutingMode::Full ? kGlobalName : kSplitName;
}

tunnel::Config admissibleConfig(tunnel::Config cfg) {
    std::vector<std::string> routes;
    for (const std::string& text : cfg.routes) {
        auto prefix = tunnel::parseRoutePrefix(text);
        if (!prefix)
            continue;
        std::string plain = prefix->destination + "/" + std::to_string(prefix->prefixLength);
        if (isIPv4Prefix(plain))
            routes.push_back(std::move(plain));
    }
    cfg.routes = std::move(routes);
    std::vector<std::string> servers;
    if (!cfg.dnsServers.empty() && isIPv4Address(cfg.dnsServers.front())) {
        for (const std::string& server : cfg.dnsServers) {
            if (isIPv4Address(server) && servers.size() < kMaxDNSServers)
                servers.push_back(server);
        }
    }
    cfg.dnsServers = std::move(servers);
    return cfg;
}

Result<tunnel::Config> configFromJson(const nlohmann::json& fields) {
    if (!fields.is_object())
        return Error("config: not an object");
    tunnel::Config cfg;
    for (const auto& [name, value] : fields.items()) {
        auto reader = fieldReaders().find(name);
        if (reader == fieldReaders().end())
            return Error("unknown field");  // its name is not repeated: it may be anything
        if (auto read = reader->second(value, cfg); !read)
            return refused(name, read.error().message);
    }
    return cfg;
}

}  // namespace quorlin::service
