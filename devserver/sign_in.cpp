// Sign-in: password, forced password change, authenticator enrolment and one-time codes.

#include "devserver/control_state.h"
#include "devserver/ipv4_packet.h"
#include "devserver/password_hash.h"
#include "devserver/qr_code.h"
#include "devserver/random_text.h"
#include "devserver/refusals.h"
#include "devserver/request_fields.h"
#include "devserver/totp.h"

namespace quorlin::devserver {
namespace {

constexpr size_t kMinPasswordBytes = 6;
constexpr size_t kTokenBytes = 32;
constexpr const char* kIssuer = "Quorlin";

constexpr const char* kBadCredentials = "账号或密码错误";
constexpr const char* kBadCode = "动态验证码错误或已过期，请核对手机时间";

// Only the ends are stripped: for "  ab " first is 2 and the last kept index 3, giving two
// characters. A code typed as "123 456" keeps its inner space and so fails the six-digit check.
std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Returns the stored hash the password was verified against, or an empty string on failure;
// callers pass it to accountWithHash once they hold mu_. Call it before locking, or the slow check
// would run under the lock.
std::string ControlState::verifiedHash(const std::string& name, const std::string& password) {
    // An unknown name costs the same work as a wrong password, so timing tells them apart no
    // better than the answer does.
    static const std::string unknownAccountHash = hashPassword("");
    std::string stored = unknownAccountHash;
    bool known = false;
    {
        std::lock_guard lock(mu_);
        if (const Account* account = findAccount(name)) {
            stored = account->seed.passwordHash;
            known = true;
        }
    }
    return known && verifyPassword(stored, password) ? stored : std::string();
}

// Completes the check begun by verifiedHash: finds the account again under mu_, which the caller
// must hold, and accepts it only if its hash is still the verified one. A password changed in
// between yields null, and so does the empty hash of a failed verification.
ControlState::Account* ControlState::accountWithHash(const std::string& name,
                                                     const std::string& hash) {
    Account* account = findAccount(name);
    bool unchanged = account && !hash.empty() && account->seed.passwordHash == hash;
    return unchanged ? account : nullptr;
}

// The id is the element's position in accounts_ plus one, so account must refer to an element
// there, not to a copy. The third element lies at offset 2 and gets id 3; reordering accounts_
// would change ids.
Json ControlState::userRecord(const Account& account) const {
    const auto& s = account.seed;
    return Json{{"id", static_cast<int64_t>(&account - accounts_.data()) + 1},
                {"username", s.username},
                {"name", s.name},
                {"emp_no", s.empNo},
                {"dept_name", s.deptName},
                {"mfa_enabled", s.mfa == MfaState::enabled}};
}

// Reply for a sign-in that needs another step: flag names the member set to true, which tells the
// client what is wanted. It carries no token, so the client has to call login again.
Json ControlState::stepData(const Account& account, const char* flag,
                            const std::string& message) const {
    Json user = userRecord(account);
    return Json{{flag, true},           {"user_id", user["id"]},    {"username", user["username"]},
                {"name", user["name"]}, {"emp_no", user["emp_no"]}, {"message", message}};
}

ApiReply ControlState::login(const Json& body) {
    if (!body.is_object())
        return ApiReply::refuse(400, kNotAnObject);
    auto username = textField(body, "username");
    auto password = textField(body, "password");
    auto code = textField(body, "mfa");
    auto setupSecret = textField(body, "setup_secret");
    auto newPassword = textField(body, "new_password");
    auto uuid = textField(body, "device_uuid");
    for (auto* field : {&username, &password, &code, &setupSecret, &newPassword, &uuid}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    // The slow hashing runs without the lock, which packets and heartbeats also take.
    std::string verified = verifiedHash(*username, *password);
    bool sameAsOld = false;
    std::string newHash;
    // Whether a change is due is known only under the lock, so this work is done ahead and goes
    // unused if mustChangePassword is false.
    if (!verified.empty() && !newPassword->empty()) {
        sameAsOld = verifyPassword(verified, *newPassword);
        newHash = hashPassword(*newPassword);
    }
    std::lock_guard lock(mu_);
    Account* account = accountWithHash(*username, verified);
    if (!account)
        return ApiReply::refuse(401, kBadCredentials);
    // Tested after the password, so only a caller who knows it learns that the account is blocked.
    if (account->seed.blocked)
        return ApiReply::refuse(403, kAccountBlocked);
    if (!uuid->empty() && deviceBlocked(*uuid))
        return ApiReply::refuse(403, kDeviceBlocked);
    if (account->seed.mustChangePassword) {
        if (newPassword->empty()) {
            return ApiReply::ok(stepData(*account, "need_change_pwd", "首次登录请修改初始密码"));
        }
        if (trimmed(*newPassword).size() < kMinPasswordBytes) {
            return ApiReply::refuse(400, "新密码长度不能少于 6 位");
        }
        if (sameAsOld) {
            return ApiReply::refuse(400, "新密码不能与初始密码相同");
        }
        // The change takes effect before the second factor is asked for. If the reply is then
        // need_mfa or need_mfa_setup, the next request must send the new password as its password,
        // since the stored hash has been replaced.
        account->seed.passwordHash = newHash;
        account->seed.mustChangePassword = false;
    }
    switch (account->seed.mfa) {
        case MfaState::enrol:
            return enrolmentStep(*account, trimmed(*code), *setupSecret, body);
        case MfaState::enabled:
            // A missing code is a prompt, not a failure. A code of blanks is not empty here, but
            // trims to nothing and is refused below.
            if (code->empty()) {
                return ApiReply::ok(
                    stepData(*account, "need_mfa", "请输入认证器显示的 6 位动态验证码"));
            }
            if (!totpMatches(account->seed.mfaSecret, trimmed(*code), now())) {
                return ApiReply::refuse(401, kBadCode);
            }
            return completeLogin(*account, body);
        case MfaState::none:
            break;
    }
    return completeLogin(*account, body);
}

// Enrolment takes two calls. Without setupSecret a new pending secret is made and returned,
// replacing any earlier one, so only the latest QR code can be confirmed. The second call sends
// that secret back with a code made from it; a wrong code leaves it pending for another try.
ApiReply ControlState::enrolmentStep(Account& account, const std::string& code,
                                     const std::string& setupSecret, const Json& body) {
    if (setupSecret.empty()) {
        account.pendingSecret = newTotpSecret();
        std::string uri = otpauthUri(kIssuer, account.seed.username, account.pendingSecret);
        auto qr = qrCodeDataUrl(uri);
        Json data = stepData(account, "need_mfa_setup", "请使用手机认证器扫码绑定二次验证");
        data["secret"] = account.pendingSecret;
        data["otpauth_uri"] = uri;
        data["qr_code"] = qr ? *qr : std::string();
        return ApiReply::ok(std::move(data));
    }
    if (account.pendingSecret.empty() || setupSecret != account.pendingSecret) {
        return ApiReply::refuse(400, "认证器密钥已失效，请重新登录获取新的二维码");
    }
    if (!totpMatches(account.pendingSecret, code, now()))
        return ApiReply::refuse(401, kBadCode);
    // Stored before completeLogin, so the enrolment stands even if the device fields are then
    // refused; the next sign-in asks for a code.
    account.seed.mfa = MfaState::enabled;
    account.seed.mfaSecret = account.pendingSecret;
    account.pendingSecret.clear();
    return completeLogin(account, body);
}

// Expects mu_ held and the credentials checked. The device is settled first because the session is
// stored under its uuid, and a refused device must not leave a session behind.
ApiReply ControlState::completeLogin(Account& account, const Json& body) {
    auto device = deviceFor(account, body);
    if (!device)
        return ApiReply::refuse(400, device.error().message);
    const Device& d = **device;
    std::string token = issueToken(account.seed.username, d.uuid);
    Json user = userRecord(account);
    Json data{{"token", token},
              {"user_id", user["id"]},
              {"username", user["username"]},
              {"name", user["name"]},
              {"emp_no", user["emp_no"]},
              {"user", user},
              {"device",
               {{"id", d.id},
                {"vip", formatIpv4Address(d.vip)},
                {"device_uuid", d.uuid},
                {"mac", d.mac},
                {"device_name", d.name}}}};
    return ApiReply::ok(std::move(data), "登录成功");
}

// Keeps the sessions of one account on one device within kTokensPerDevice by dropping the
// earliest. Sessions on the account's other devices are neither counted nor ended.
std::string ControlState::issueToken(const std::string& username, const std::string& deviceUuid) {
    auto oldest = sessions_.end();
    size_t live = 0;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.username != username || it->second.deviceUuid != deviceUuid)
            continue;
        ++live;
        // issued is a running number, not a time, so sessions made within the same second still
        // have an order. Of 4, 7 and 9, the session numbered 4 goes.
        if (oldest == sessions_.end() || it->second.issued < oldest->second.issued)
            oldest = it;
    }
    if (live >= kTokensPerDevice)
        sessions_.erase(oldest);
    std::string token = randomHex(kTokenBytes);
    sessions_[token] = Session{username, deviceUuid, ++tokensIssued_};
    return token;
}

// First half of binding an authenticator: checks identity and hands out a new secret with a
// ticket. The account's own secret stays in force until mfaRebind confirms a code, so an abandoned
// change costs nothing.
ApiReply ControlState::mfaSetup(const std::string& empNo, const std::string& password,
                                const std::string& oldCode) {
    std::string verified = verifiedHash(empNo, password);
    std::lock_guard lock(mu_);
    Account* account = accountWithHash(empNo, verified);
    if (!account) {
        return ApiReply::refuse(401, "当前访问密码错误，身份核验失败");
    }
    if (account->seed.blocked)
        return ApiReply::refuse(403, kAccountBlocked);
    bool rebind = account->seed.mfa == MfaState::enabled;
    if (rebind && !totpMatches(account->seed.mfaSecret, trimmed(oldCode), now())) {
        return ApiReply::refuse(401, "原认证器动态验证码错误，身份核验失败");
    }
    std::string secret = newTotpSecret();
    std::string ticket = randomHex(24);
    // One open ticket per account: asking again withdraws the earlier one.
    std::erase_if(tickets_,
                  [&](const auto& t) { return t.second.username == account->seed.username; });
    tickets_[ticket] =
        RebindTicket{account->seed.username, secret, now() + kRebindTicketSeconds, 0};
    std::string uri = otpauthUri(kIssuer, account->seed.username, secret);
    auto qr = qrCodeDataUrl(uri);
    return ApiReply::ok(Json{{"secret", secret},
                             {"otpauth_uri", uri},
                             {"qr_code", qr ? *qr : std::string()},
                             {"name", account->seed.name},
                             {"emp_no", account->seed.empNo},
                             {"rebind_ticket", ticket},
                             {"is_rebind", rebind}});
}

ApiReply ControlState::mfaRebind(const Json& body) {
    if (!body.is_object())
        return ApiReply::refuse(400, kNotAnObject);
    auto empNo = textField(body, "emp_no");
    auto password = textField(body, "password");
    auto ticket = textField(body, "rebind_ticket");
    auto secret = textField(body, "new_secret");
    auto code = textField(body, "code");
    for (auto* field : {&empNo, &password, &ticket, &secret, &code}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    std::string verified = verifiedHash(*empNo, *password);
    std::lock_guard lock(mu_);
    Account* account = accountWithHash(*empNo, verified);
    if (!account) {
        return ApiReply::refuse(401, "当前访问密码错误，身份核验失败");
    }
    if (account->seed.blocked)
        return ApiReply::refuse(403, kAccountBlocked);
    int64_t t = now();
    // Expired tickets of all accounts go first, so the lookup below finds only live ones. A ticket
    // whose expiresAt equals t is already expired.
    std::erase_if(tickets_, [&](const auto& entry) { return entry.second.expiresAt <= t; });
    auto it = tickets_.find(*ticket);
    if (ticket->empty() || it == tickets_.end() || it->second.username != account->seed.username) {
        return ApiReply::refuse(400, "换绑凭证无效或已过期，请重新获取新密钥");
    }
    if (*secret != it->second.secret)
        return ApiReply::refuse(400, "新认证器密钥与换绑凭证不符");
    if (!totpMatches(it->second.secret, trimmed(*code), t)) {
        // The attempt that brings the count to kRebindTicketAttempts gets the same reply but also
        // removes the ticket; after that even a right code is refused until mfaSetup issues
        // another.
        if (++it->second.wrongCodes >= kRebindTicketAttempts)
            tickets_.erase(it);
        return ApiReply::refuse(401, "新认证器动态验证码错误");
    }
    account->seed.mfa = MfaState::enabled;
    account->seed.mfaSecret = it->second.secret;
    account->pendingSecret.clear();
    // Makes the ticket single-use. It comes last because the secret is read through the iterator
    // above.
    tickets_.erase(it);
    return ApiReply::ok(nullptr, "二次验证器换绑成功");
}

}  // namespace quorlin::devserver
