#include "app/profile_format.h"
#include "app/messages.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "platform/files.h"

namespace quorlin {
namespace {

// The code points with the Unicode White_Space property.
constexpr char32_t kWhiteSpace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool isWhiteSpace(char32_t cp) {
    return std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), cp) != std::end(kWhiteSpace);
}

struct CodePoint {
    char32_t value = 0;
    size_t length = 0;  // 0: the bytes at this position are not well-formed UTF-8
};

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence (no overlong forms, no surrogates, nothing past
// U+10FFFF); anything else is reported as not a code point, which is never white space.
CodePoint decodeAt(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80)
        return {b0, 1};
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t value;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    if (pos + length > s.size())
        return {};
    if (byte(pos + 1) < low || byte(pos + 1) > high)
        return {};
    for (size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(pos + i)))
            return {};
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    return {value, length};
}

std::string_view trimWhiteSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        CodePoint cp = decodeAt(s, begin);
        if (cp.length == 0 || !isWhiteSpace(cp.value))
            break;
        begin += cp.length;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && isContinuation(static_cast<unsigned char>(s[start])) &&
               end - start < 4) {
            --start;
        }
        CodePoint cp = decodeAt(s, start);
        if (cp.length != end - start || !isWhiteSpace(cp.value))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Lower case for matching against the ASCII names of the format. Besides ASCII only two
// characters lower-case into ASCII: U+0130 (to "i") and the Kelvin sign U+212A (to "k").
std::string lowerForMatching(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (s.substr(i, 2) == "\xC4\xB0") {
            out += 'i';
            i += 1;
        } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
            out += 'k';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

enum class Section { None, Identity, ControlPlane, DataPlane };

Section sectionNamed(const std::string& name) {
    if (name == "client" || name == "identity")
        return Section::Identity;
    if (name == "controlplane")
        return Section::ControlPlane;
    if (name == "dataplane" || name == "peer")
        return Section::DataPlane;
    return Section::None;
}

void applyIdentityKey(ProfileInfo& p, const std::string& key, const std::string& value) {
    if (key == "name" || key == "target_name") {
        p.targetName = value;
    } else if (key == "company_name" || key == "corp_name" || key == "department") {
        p.companyName = value;
    } else if (key == "username") {
        p.username = value;
    } else if (key == "serial_number") {
        p.serialNumber = value;
    } else if (key == "algorithm") {
        p.algorithm = value;
    } else if (key == "expires_at") {
        p.expiresAt = value;
    } else if (key == "device_exclusive") {
        p.deviceExclusive = lowerForMatching(value) == "true" || value == "1";
    }
}

void applyKey(ProfileInfo& p, Section section, const std::string& key, const std::string& value) {
    switch (section) {
        case Section::Identity:
            applyIdentityKey(p, key, value);
            break;
        case Section::ControlPlane:
            if (key == "server_url")
                p.serverURL = value;
            break;
        case Section::DataPlane:
            // The first non-empty gateway wins, whichever of the two keys names it.
            if ((key == "gateway_node" || key == "endpoint") && p.gatewayNode.empty())
                p.gatewayNode = value;
            break;
        case Section::None:
            break;
    }
}

void readLines(ProfileInfo& p, std::string_view text) {
    Section section = Section::None;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t newline = text.find('\n', pos);
        if (newline == std::string_view::npos)
            newline = text.size();
        std::string_view line = trimWhiteSpace(text.substr(pos, newline - pos));
        pos = newline + 1;

        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = sectionNamed(lowerForMatching(line.substr(1, line.size() - 2)));
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string key = lowerForMatching(trimWhiteSpace(line.substr(0, equals)));
        std::string value(trimWhiteSpace(line.substr(equals + 1)));
        applyKey(p, section, key, value);
    }
}

void applyFallbacks(ProfileInfo& p) {
    // The company falls back before the target does, so a file naming only a user gets the
    // file's stem as its company.
    if (p.companyName.empty()) {
        if (!p.targetName.empty()) {
            p.companyName = targetGatewayCompanyName(p.targetName);
        } else {
            std::string_view name = p.fileName;
            std::string_view ext = kProfileExtension;
            if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
                name.remove_suffix(ext.size());
            p.companyName = std::string(name);
        }
    }
    if (p.targetName.empty() && !p.username.empty())
        p.targetName = p.username;
}

}  // namespace

Json encodeResult(const ProfileInfo& p) {
    Json out = Json::object();
    out["id"] = p.id;
    out["file_name"] = p.fileName;
    out["file_path"] = p.filePath;
    out["company_name"] = p.companyName;
    out["target_name"] = p.targetName;
    out["username"] = p.username;
    out["serial_number"] = p.serialNumber;
    out["algorithm"] = p.algorithm;
    out["server_url"] = p.serverURL;
    out["gateway_node"] = p.gatewayNode;
    out["expires_at"] = p.expiresAt;
    out["is_active"] = p.isActive;
    out["device_exclusive"] = p.deviceExclusive;
    return out;
}

Result<ProfileInfo> parseQuorlinProfile(const std::string& path) {
    auto text = readWholeFile(path);
    if (!text)
        return text.error();
    return profileFromText(path, *text);
}

ProfileInfo profileFromText(const std::string& path, std::string_view text) {
    ProfileInfo p;
    p.id = std::filesystem::path(path).filename().string();
    p.fileName = p.id;
    p.filePath = path;
    readLines(p, text);
    applyFallbacks(p);
    p.isActive = false;
    return p;
}

}  // namespace quorlin
