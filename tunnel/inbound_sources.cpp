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
    if (packet == nullptr || size < kMinHeader || (packet[0] >> 4) != 4)
        return InboundVerdict::NotIPv4;
    size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
    size_t total = (static_cast<size_t>(packet[2]) << 8) | packet[3];
    if (header < kMinHeader || header > size || total < header || total > size)
        return InboundVerdict::NotIPv4;
    return allowed.contains(packetSource(packet)) ? InboundVerdict::Deliver
                                                  : InboundVerdict::ForeignSource;
}

uint32_t packetSource(const uint8_t* packet) {
    return (uint32_t{packet[12]} << 24) | (uint32_t{packet[13]} << 16) |
           (uint32_t{packet[14]} << 8) | packet[15];
}

}  // namespace quorlin::tunnel
