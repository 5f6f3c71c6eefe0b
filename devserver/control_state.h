#pragma once
// Everything the control server knows and decides: accounts and their second factors, sign-in
// tokens, devices with their tunnel addresses and blocks, rebind tickets, and the logs of
// heartbeats, flow reports and disconnect notices. Each operation takes a request's decoded
// members and answers an ApiReply; none throws. Thread-safe: one mutex guards all of it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devserver/api_reply.h"
#include "devserver/clock.h"
#include "devserver/json.h"
#include "devserver/seed.h"

namespace quorlin::devserver {

// Rebind tickets live this long and allow this many wrong codes before they are withdrawn.
inline constexpr int64_t kRebindTicketSeconds = 300;
inline constexpr int kRebindTicketAttempts = 5;
// Each log keeps this many entries; older ones are dropped.
inline constexpr size_t kLogLimit = 10000;
// Live tokens per account and device. The client signs in again to check a password (MFA
// rebinding) and keeps using its first token, so earlier tokens stay valid up to this many.
inline constexpr size_t kTokensPerDevice = 8;

// Which device an admin action names: by identifier, by tunnel address or by hardware address.
struct DeviceSelector {
    std::string deviceUuid;
    std::string vip;
    std::string mac;
};

// The outcome of a data-channel handshake check.
struct ChannelGrant {
    int status = 200;  // 200, or the HTTP status of the refusal
    std::string message;
    uint32_t vip = 0;
};

class ControlState {
  public:
    ControlState(SeedData seed, WallClock clock);

    // Client API. `body` is the decoded request body (any JSON value); query members are texts.
    ApiReply login(const Json& body);
    ApiReply mfaSetup(const std::string& empNo, const std::string& password,
                      const std::string& oldCode);
    ApiReply mfaRebind(const Json& body);
    ApiReply gateways() const;
    ApiReply resources(const std::string& empNo, const std::string& token) const;
    ApiReply admission(const std::string& mac, const std::string& uuid, const std::string& token);
    // nullopt while heartbeats are not to be answered (the connection is left without a reply).
    std::optional<ApiReply> heartbeat(const Json& body);
    ApiReply disconnect(const Json& body);
    ApiReply outboundFlow(const Json& body);
    ChannelGrant authorizeChannel(const std::string& vip, const std::string& uuid,
                                  const std::string& token) const;

    // Whether packets from or to this tunnel address are to be dropped (its device is blocked).
    bool isVipBlocked(uint32_t vip) const;
    uint32_t gatewayVip() const { return plan_.gatewayVip; }
    uint32_t poolMask() const { return plan_.poolMask; }
    int mtu() const { return plan_.mtu; }

    // Admin. Blocking an unknown identifier is allowed (the device is refused when it comes).
    // Both answer the tunnel addresses of the devices concerned, or an error text.
    Result<std::vector<uint32_t>> blockDevice(const DeviceSelector& which);
    Result<std::vector<uint32_t>> unblockDevice(const DeviceSelector& which);
    void setAnswerHeartbeats(bool answer);
    bool answersHeartbeats() const;
    // While refused, every data-channel upgrade is answered 503, as by a server coming up.
    void setRefuseChannels(bool refuse);
    Json heartbeatLog() const;
    Json flowLog() const;
    Json disconnectLog() const;
    Json deviceList() const;

  private:
    struct Account {
        SeedAccount seed;
        std::string pendingSecret;  // issued for enrolment at sign-in, not yet confirmed
    };
    struct Device {
        std::string id;
        std::string uuid;
        std::string mac;
        std::string name;
        std::string os;
        std::string username;
        uint32_t vip = 0;
    };
    struct Session {
        std::string username;
        std::string deviceUuid;
        uint64_t issued = 0;  // order of issue
    };
    struct RebindTicket {
        std::string username;
        std::string secret;
        int64_t expiresAt = 0;
        int wrongCodes = 0;
    };

    int64_t now() const;
    Account* findAccount(const std::string& name);
    const Account* findAccount(const std::string& name) const;
    // Checks a password without holding mu_ (call it unlocked): the stored form it matched,
    // or empty. accountWithHash (under mu_) then finds the account if that form still stands.
    std::string verifiedHash(const std::string& name, const std::string& password);
    Account* accountWithHash(const std::string& name, const std::string& hash);
    const Session* findSession(const std::string& token) const;
    bool deviceBlocked(const std::string& uuid) const;
    Result<Device*> deviceFor(const Account& account, const Json& body);
    Result<uint32_t> allocateVip(const std::string& uuid);
    ApiReply completeLogin(Account& account, const Json& body);
    ApiReply enrolmentStep(Account& account, const std::string& code,
                           const std::string& setupSecret, const Json& body);
    Json userRecord(const Account& account) const;
    Json stepData(const Account& account, const char* flag, const std::string& message) const;
    std::vector<std::string> selectUuids(const DeviceSelector& which) const;
    // Blocks or unblocks the selected devices; answers their VIPs.
    Result<std::vector<uint32_t>> setBlocked(const DeviceSelector& which, bool blocked);
    void append(std::vector<Json>& log, Json entry);
    std::string issueToken(const std::string& username, const std::string& deviceUuid);

    const WallClock clock_;
    const TunnelPlan plan_;
    const Json gateways_;
    const Json resources_;
    const std::vector<FlowRule> deniedFlows_;

    mutable std::mutex mu_;
    // guarded by mu_:
    std::vector<Account> accounts_;
    std::map<std::string, Device> devices_;  // by device identifier
    std::map<uint32_t, std::string> vipOwners_;
    std::set<std::string> blockedUuids_;
    std::map<std::string, Session> sessions_;  // by token
    std::map<std::string, RebindTicket> tickets_;
    uint64_t tokensIssued_ = 0;
    uint32_t nextVip_ = 0;
    int nextDeviceNumber_ = 1;
    bool answerHeartbeats_ = true;
    bool refuseChannels_ = false;
    std::vector<Json> heartbeats_;
    std::vector<Json> flows_;
    std::vector<Json> disconnects_;
};

}  // namespace quorlin::devserver
