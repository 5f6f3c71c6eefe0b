/*
 * Turns the seed's JSON text into checked SeedData. parseSeed reads the sections one after another
 * and stops at the first mistake; small readers check the kind of one member, the section parsers
 * combine them, and the place is added to an error on its way up. Accounts, gateways and the
 * tunnel must be present, while the other sections may be missing and then stay empty. A file and
 * the built-in text go through the same parser.
 */
#include "devserver/seed.h"

#include "devserver/ipv4_packet.h"
#include "devserver/password_hash.h"
#include "devserver/totp.h"
#include "platform/files.h"

namespace quorlin::devserver {
namespace {

// A null member counts as missing. `required` refuses only a missing member: an empty text passes,
// so a caller that needs content must test for it, as parseAccount does for the user name.
Result<std::string> textMember(const Json& object, const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required)
            return Error(std::string("missing text member \"") + key + "\"");
        return std::string();
    }
    if (!it->is_string())
        return Error(std::string("member \"") + key + "\" must be a text");
    return it->get<std::string>();
}

// Nothing is converted: a missing or null flag reads as false, but 0 or "true" is an error.
Result<bool> flagMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return Error(std::string("member \"") + key + "\" must be true or false");
    return it->get<bool>();
}

// A missing member arrives here as an empty text and so means none. The spelling must match
// exactly, so "Enabled" is an error.
Result<MfaState> mfaMember(const Json& object) {
    auto text = textMember(object, "mfa", false);
    if (!text)
        return text.error();
    if (text->empty() || *text == "none")
        return MfaState::none;
    if (*text == "enrol")
        return MfaState::enrol;
    if (*text == "enabled")
        return MfaState::enabled;
    return Error("member \"mfa\" must be \"none\", \"enrol\" or \"enabled\"");
}

Result<SeedAccount> parseAccount(const Json& entry) {
    if (!entry.is_object())
        return Error("must be an object");
    SeedAccount a;
    auto username = textMember(entry, "username", true);
    if (!username)
        return username.error();
    if (username->empty())
        return Error("member \"username\" must not be empty");
    a.username = *username;
    // Pairs each optional member with the field it fills, so another plain text member needs only
    // one more pair.
    for (auto [key, field] : {std::pair{"emp_no", &a.empNo}, std::pair{"name", &a.name},
                              std::pair{"dept_name", &a.deptName}}) {
        auto value = textMember(entry, key, false);
        if (!value)
            return value.error();
        *field = *value;
    }
    auto hash = textMember(entry, "password_hash", false);
    auto plain = textMember(entry, "password", false);
    if (!hash)
        return hash.error();
    if (!plain)
        return plain.error();
    // The stored form wins when both members are given, and the plain password is then ignored,
    // though its kind has been checked. A plain password is hashed with a fresh salt, so its
    // stored form differs from one reading to the next.
    if (!hash->empty()) {
        if (auto ok = checkPasswordHash(*hash); !ok) {
            return Error::wrap("member \"password_hash\"", ok.error());
        }
        a.passwordHash = *hash;
    } else if (!plain->empty()) {
        a.passwordHash = hashPassword(*plain);
    } else {
        return Error("needs \"password_hash\" or \"password\"");
    }
    auto mustChange = flagMember(entry, "must_change_password");
    auto blocked = flagMember(entry, "blocked");
    auto mfa = mfaMember(entry);
    auto secret = textMember(entry, "mfa_secret", false);
    if (!mustChange)
        return mustChange.error();
    if (!blocked)
        return blocked.error();
    if (!mfa)
        return mfa.error();
    if (!secret)
        return secret.error();
    a.mustChangePassword = *mustChange;
    a.blocked = *blocked;
    a.mfa = *mfa;
    // Ten bytes are the 80 bits named in the message, or 16 base32 characters. With the other
    // states a given secret is checked to be a text and then dropped, which keeps mfaSecret empty
    // unless the state is enabled.
    if (a.mfa == MfaState::enabled) {
        auto key = base32Decode(*secret);
        if (!key || key->size() < 10) {
            return Error("\"mfa\": \"enabled\" needs \"mfa_secret\", base32 of at least 80 bits");
        }
        a.mfaSecret = *secret;
    }
    return a;
}

Result<void> parseAccounts(const Json& root, SeedData& seed) {
    auto it = root.find("accounts");
    if (it == root.end() || !it->is_array() || it->empty()) {
        return Error("\"accounts\" must be a non-empty list");
    }
    for (size_t i = 0; i < it->size(); ++i) {
        auto account = parseAccount((*it)[i]);
        std::string place = "accounts[" + std::to_string(i) + "]";
        if (!account)
            return Error::wrap(place, account.error());
        // Both names of the new account are compared with both names of each earlier one: if an
        // account has employee number "1001", a later user name "1001" is refused. Empty employee
        // numbers are skipped, so several accounts may lack one. The same text as both names of
        // one account is allowed.
        for (const auto& other : seed.accounts) {
            // Either name signs in, so no name may stand for two accounts.
            auto taken = [&](const std::string& name) {
                return !name.empty() && (name == other.username || name == other.empNo);
            };
            bool clash = taken(account->username) || taken(account->empNo);
            if (clash)
                return Error(place + ": user name or employee number used twice");
        }
        seed.accounts.push_back(std::move(*account));
    }
    return {};
}

// A missing list reads as empty, but null is an error. Only the kind of the entries is checked;
// their members are passed on as they stand.
Result<Json> objectList(const Json& root, const char* key) {
    auto it = root.find(key);
    if (it == root.end())
        return Json::array();
    if (!it->is_array())
        return Error(std::string("\"") + key + "\" must be a list");
    for (size_t i = 0; i < it->size(); ++i) {
        if (!(*it)[i].is_object()) {
            return Error(std::string(key) + "[" + std::to_string(i) + "]: must be an object");
        }
    }
    return *it;
}

Result<std::pair<uint32_t, uint32_t>> parseCidr(const std::string& text) {
    auto slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text, so a bare address is read
    // with length 32 and matches only itself.
    auto address = parseIpv4Address(text.substr(0, slash));
    if (!address)
        return Error("\"" + text + "\" is not an IPv4 address or prefix");
    int length = 32;
    if (slash != std::string::npos) {
        std::string digits = text.substr(slash + 1);
        // At most two characters, all digits, are let through, so stoi below can neither throw nor
        // overflow.
        if (digits.empty() || digits.size() > 2 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return Error("\"" + text + "\" has a bad prefix length");
        }
        length = std::stoi(digits);
        if (length > 32)
            return Error("\"" + text + "\" has a bad prefix length");
    }
    uint32_t mask = length == 0 ? 0 : ~uint32_t{0} << (32 - length);
    return std::pair{*address & mask, mask};
}

// A missing list reads as empty, while null is an error here, unlike in textMember. The texts
// themselves are not examined, so routes and DNS servers are not checked as addresses.
Result<std::vector<std::string>> textList(const Json& object, const char* key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end())
        return out;
    if (!it->is_array())
        return Error(std::string("\"") + key + "\" must be a list of texts");
    for (const auto& item : *it) {
        if (!item.is_string())
            return Error(std::string("\"") + key + "\" must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<uint32_t> addressMember(const Json& object, const char* key) {
    auto text = textMember(object, key, true);
    if (!text)
        return text.error();
    auto address = parseIpv4Address(*text);
    if (!address)
        return Error(std::string("\"") + key + "\" is not an IPv4 address");
    return *address;
}

Result<TunnelPlan> parseTunnel(const Json& root) {
    auto it = root.find("tunnel");
    if (it == root.end() || !it->is_object())
        return Error("\"tunnel\" must be an object");
    const Json& t = *it;
    TunnelPlan plan;
    auto pool = textMember(t, "pool", true);
    if (!pool)
        return pool.error();
    auto cidr = parseCidr(*pool);
    if (!cidr)
        return cidr.error();
    std::tie(plan.poolNetwork, plan.poolMask) = *cidr;
    // The inverted mask is the highest host number: 3 for a /30, the smallest pool accepted, and 1
    // for a /31, which is refused. A /0 has a large host part and needs the separate test for a
    // zero mask.
    if (plan.poolMask == 0 || (~plan.poolMask) < 3)
        return Error("\"pool\" is too small");
    auto gateway = addressMember(t, "gateway_vip");
    auto first = addressMember(t, "first_vip");
    if (!gateway)
        return gateway.error();
    if (!first)
        return first.error();
    plan.gatewayVip = *gateway;
    plan.firstVip = *first;
    plan.lastVip = (plan.poolNetwork | ~plan.poolMask) - 1;
    // Leaves out the network address and, through lastVip, the broadcast address. It reads the
    // plan by reference, so the pool and lastVip must be set before it is called.
    auto inPool = [&](uint32_t a) {
        return (a & plan.poolMask) == plan.poolNetwork && a != plan.poolNetwork &&
               a <= plan.lastVip;
    };
    if (!inPool(plan.gatewayVip) || !inPool(plan.firstVip)) {
        return Error("\"gateway_vip\" and \"first_vip\" must be host addresses of \"pool\"");
    }
    plan.subnetMask = formatIpv4Address(plan.poolMask);
    // Without this member the default of TunnelPlan stays. The range is tested on 64 bits before
    // narrowing to int, so a huge number cannot wrap into the allowed range.
    if (auto m = t.find("mtu"); m != t.end()) {
        if (!m->is_number_integer() || m->get<int64_t>() < 576 || m->get<int64_t>() > 65535) {
            return Error("\"mtu\" must be an integer from 576 to 65535");
        }
        plan.mtu = m->get<int>();
    }
    auto routes = textList(t, "routes");
    auto dns = textList(t, "dns_servers");
    if (!routes)
        return routes.error();
    if (!dns)
        return dns.error();
    plan.routes = *routes;
    plan.dnsServers = *dns;
    return plan;
}

Result<void> parseFlowRules(const Json& root, SeedData& seed) {
    auto it = root.find("denied_flows");
    if (it == root.end())
        return {};
    if (!it->is_array())
        return Error("\"denied_flows\" must be a list");
    for (size_t i = 0; i < it->size(); ++i) {
        const Json& entry = (*it)[i];
        std::string place = "denied_flows[" + std::to_string(i) + "]";
        if (!entry.is_object())
            return Error(place + ": must be an object");
        auto text = textMember(entry, "cidr", true);
        if (!text)
            return Error::wrap(place, text.error());
        auto cidr = parseCidr(*text);
        if (!cidr)
            return Error::wrap(place, cidr.error());
        FlowRule rule{cidr->first, cidr->second, 0};
        if (auto p = entry.find("port"); p != entry.end()) {
            if (!p->is_number_integer() || p->get<int64_t>() < 0 || p->get<int64_t>() > 65535) {
                return Error(place + ": \"port\" must be an integer from 0 to 65535");
            }
            rule.port = p->get<int>();
        }
        seed.deniedFlows.push_back(rule);
    }
    return {};
}

}  // namespace

Result<SeedData> parseSeed(const std::string& text) {
    // With exceptions off, broken text gives a discarded value, so it is reported as an Error like
    // the other mistakes.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded())
        return Error("not valid JSON");
    if (!root.is_object())
        return Error("the top level must be an object");
    SeedData seed;
    if (auto ok = parseAccounts(root, seed); !ok)
        return ok.error();
    auto gateways = objectList(root, "gateways");
    if (!gateways)
        return gateways.error();
    // objectList turns a missing list into an empty one, so this test refuses both.
    if (gateways->empty())
        return Error("\"gateways\" must list at least one gateway");
    seed.gateways = *gateways;
    auto resources = objectList(root, "resources");
    if (!resources)
        return resources.error();
    seed.resources = *resources;
    auto tunnel = parseTunnel(root);
    if (!tunnel)
        return Error::wrap("tunnel", tunnel.error());
    seed.tunnel = *tunnel;
    auto blocked = textList(root, "blocked_devices");
    if (!blocked)
        return blocked.error();
    seed.blockedDevices = *blocked;
    if (auto ok = parseFlowRules(root, seed); !ok)
        return ok.error();
    return seed;
}

// Failures to read and to parse both get the path put in front, so the message names the file as
// well as the place inside it.
Result<SeedData> loadSeedFile(const std::string& path) {
    auto text = readWholeFile(path);
    if (!text)
        return Error::wrap("seed file " + path, text.error());
    auto seed = parseSeed(*text);
    if (!seed)
        return Error::wrap("seed file " + path, seed.error());
    return seed;
}

// If the built-in text did not parse, the result would be an empty SeedData without accounts, and
// the error would not be passed on.
SeedData defaultSeed() {
    auto seed = parseSeed(defaultSeedText());
    // The built-in text is part of the program and is checked by the tests.
    return seed ? std::move(*seed) : SeedData{};
}

}  // namespace quorlin::devserver
