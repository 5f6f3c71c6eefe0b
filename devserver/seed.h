#pragma once
// The data the server starts from: accounts, gateways, resources, the tunnel's address plan, the
// devices blocked from the start and the flow policy. Read from a JSON file or the built-in
// default; every mistake in a file is reported with the place where it was found.

#include <cstdint>
#include <string>
#include <vector>

#include "devserver/json.h"
#include "platform/result.h"

namespace quorlin::devserver {

// How an account's second factor stands when the server starts.
enum class MfaState {
    none,     // no authenticator, none required
    enrol,    // an authenticator must be enrolled at the next sign-in
    enabled,  // an authenticator is bound (`mfaSecret`); every sign-in needs its code
};

struct SeedAccount {
    std::string username;
    std::string empNo;
    std::string name;
    std::string deptName;
    std::string passwordHash;  // stored form of password_hash.h
    bool mustChangePassword = false;
    MfaState mfa = MfaState::none;
    std::string mfaSecret;  // base32, only with MfaState::enabled
    bool blocked = false;
};

// A destination that flow reports are refused for: an IPv4 network and a port (0 = every port).
struct FlowRule {
    uint32_t network = 0;
    uint32_t mask = 0;
    int port = 0;
};

struct TunnelPlan {
    uint32_t poolNetwork = 0;  // host byte order
    uint32_t poolMask = 0;
    uint32_t gatewayVip = 0;  // the gateway's own address inside the pool
    uint32_t firstVip = 0;    // devices get addresses from here up to the last host address
    uint32_t lastVip = 0;
    std::string subnetMask;
    int mtu = 1420;
    std::vector<std::string> routes;
    std::vector<std::string> dnsServers;
};

struct SeedData {
    std::vector<SeedAccount> accounts;
    Json gateways = Json::array();   // answered as they stand
    Json resources = Json::array();  // answered as they stand
    TunnelPlan tunnel;
    std::vector<std::string> blockedDevices;  // device identifiers
    std::vector<FlowRule> deniedFlows;
};

// Accounts carry either "password_hash" (the stored form) or "password" (hashed on reading).
Result<SeedData> parseSeed(const std::string& text);
Result<SeedData> loadSeedFile(const std::string& path);

// The built-in seed as JSON text (also what --print-default-seed prints).
const std::string& defaultSeedText();
SeedData defaultSeed();

}  // namespace quorlin::devserver
