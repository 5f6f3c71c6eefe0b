#include "tunnel/inbound_sources.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/config.h"

namespace quorlin::tunnel {
namespace {

constexpr size_t kMinHeader = 20;
constexpr size_t kICMPHeader = 8;
constexpr uint8_t kProtocolICMP = 1;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;
constexpr uint32_t kMulticastTopBits = 0xE;  // 224.0.0.0/4

uint32_t addressAt(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

struct HeaderSizes {
    size_t header;
    size_t total;
};

// The header and total lengths of an IPv4 packet whose header fits the bytes.
std::optional<HeaderSizes> fittedHeader(const uint8_t* packet, size_t size) {
    if (packet == nullptr || size < kMinHeader || (packet[0] >> 4) != 4)
        return std::nullopt;
    size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
    size_t total = (static_cast<size_t>(packet[2]) << 8) | packet[3];
    if (header < kMinHeader || header > size || total < header || total > size)
        return std::nullopt;
    return HeaderSizes{header, total};
}

// Strict dotted decimal, as the system's parser reads it: four numbers of 0 to 255, no sign,
// no leading zero.
std::optional<uint32_t> parseDotted(std::string_view text) {
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        size_t digits = 0;
        uint32_t value = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + static_cast<uint32_t>(text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0'))
            return std::nullopt;
        text.remove_prefix(digits);
        address = (address << 8) | value;
    }
    if (!text.empty())
        return std::nullopt;
    return address;
}

std::optional<SourcePrefix> parsePrefix(const std::string& cidr) {
    size_t slash = cidr.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    auto network = parseDotted(std::string_view(cidr).substr(0, slash));
    std::string_view length = std::string_view(cidr).substr(slash + 1);
    if (!network || length.empty() || length.size() > 2)
        return std::nullopt;
    int bits = 0;
    for (char c : length) {
        if (c < '0' || c > '9')
            return std::nullopt;
        bits = bits * 10 + (c - '0');
    }
    if (bits > 32)
        return std::nullopt;
    return SourcePrefix{*network, bits};
}

// The tunnel address's subnet; a mask that does not parse leaves the address alone.
std::optional<SourcePrefix> addressSubnet(const Config& cfg) {
    auto address = parseDotted(addressOf(cfg));
    if (!address)
        return std::nullopt;
    auto mask = parseDotted(subnetMaskOf(cfg));
    return SourcePrefix{*address, mask ? std::countl_one(*mask) : 32};
}

uint32_t maskOf(int length) {
    return length <= 0 ? 0 : ~uint32_t{0} << (32 - std::min(length, 32));
}

}  // namespace

AllowedSources::AllowedSources(const std::vector<SourcePrefix>& prefixes) {
    std::vector<Range> ranges;
    ranges.reserve(prefixes.size());
    for (const SourcePrefix& prefix : prefixes) {
        uint32_t mask = maskOf(prefix.length);
        ranges.push_back({prefix.network & mask, (prefix.network & mask) | ~mask});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    for (const Range& range : ranges) {
        bool joins = !ranges_.empty() &&
                     (ranges_.back().last == UINT32_MAX || range.first <= ranges_.back().last + 1);
        if (joins)
            ranges_.back().last = std::max(ranges_.back().last, range.last);
        else
            ranges_.push_back(range);
    }
}

bool AllowedSources::contains(uint32_t address) const {
    // The last range that starts at or before the address.
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                  [](uint32_t value, const Range& r) { return value < r.first; });
    return after != ranges_.begin() && address <= std::prev(after)->last;
}

AllowedSources allowedSourcesFor(const Config& cfg) {
    std::vector<SourcePrefix> prefixes;
    for (const std::string& text : routesOf(cfg)) {
        if (auto prefix = parsePrefix(text))
            prefixes.push_back(*prefix);
    }
    if (auto subnet = addressSubnet(cfg))
        prefixes.push_back(*subnet);
    // Everything goes into a full tunnel, so its answers may come from anywhere.
    if (cfg.routingMode == RoutingMode::Full)
        prefixes.push_back(SourcePrefix{0, 0});
    return AllowedSources(prefixes);
}

InboundVerdict checkInboundPacket(const AllowedSources& allowed, const uint8_t* packet,
                                  size_t size) {
    auto fitted = fittedHeader(packet, size);
    if (!fitted)
        return InboundVerdict::NotIPv4;
    return allowed.contains(packetSource(packet)) ? InboundVerdict::Deliver
                                                  : InboundVerdict::ForeignSource;
}

InboundVerdict InboundFilter::check(const uint8_t* packet, size_t size) const {
    auto fitted = fittedHeader(packet, size);
    if (!fitted)
        return InboundVerdict::NotIPv4;
    if (!forTheTunnel(packetDestination(packet)))
        return InboundVerdict::ForeignDestination;
    if (sources_.contains(packetSource(packet)) ||
        errorAboutOwnPacket(packet, fitted->header, fitted->total))
        return InboundVerdict::Deliver;
    return InboundVerdict::ForeignSource;
}

bool InboundFilter::forTheTunnel(uint32_t destination) const {
    return destination == address_ || destination == broadcast_ ||
           (destination >> 28) == kMulticastTopBits;
}

bool InboundFilter::errorAboutOwnPacket(const uint8_t* packet, size_t header, size_t total) const {
    // Only a first fragment carries the ICMP header.
    bool laterFragment = ((packet[6] & 0x1F) | packet[7]) != 0;
    if (packet[9] != kProtocolICMP || laterFragment)
        return false;
    const uint8_t* icmp = packet + header;
    size_t icmpSize = total - header;
    if (icmpSize < kICMPHeader + kMinHeader)
        return false;
    uint8_t type = icmp[0];
    if (type != kUnreachable && type != kTimeExceeded && type != kParameterProblem)
        return false;
    const uint8_t* quoted = icmp + kICMPHeader;
    size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
    if ((quoted[0] >> 4) != 4 || quotedHeader < kMinHeader || quotedHeader > icmpSize - kICMPHeader)
        return false;
    return address_ && packetSource(quoted) == *address_;
}

InboundFilter inboundFilterFor(const Config& cfg) {
    AllowedSources sources = allowedSourcesFor(cfg);
    auto address = parseDotted(addressOf(cfg));
    if (!address)
        return InboundFilter(std::move(sources), std::nullopt, std::nullopt);
    std::optional<uint32_t> broadcast;
    if (auto mask = parseDotted(subnetMaskOf(cfg)); mask && std::countl_one(*mask) <= 30)
        broadcast = *address | ~maskOf(std::countl_one(*mask));
    return InboundFilter(std::move(sources), *address, broadcast);
}

uint32_t packetSource(const uint8_t* packet) {
    return addressAt(packet + 12);
}

uint32_t packetDestination(const uint8_t* packet) {
    return addressAt(packet + 16);
}

}  // namespace quorlin::tunnel
