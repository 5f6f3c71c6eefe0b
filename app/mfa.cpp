// Moving an account to a new authenticator while signed in: prove the identity and fetch a new
// secret (GetMFASetup), then confirm the new authenticator with its first code (RebindMFA).

#include "app/app.h"
#include "app/control_api.h"
#include "app/result_map.h"

namespace quorlin {
namespace {

constexpr size_t kCodeBytes = 6;
constexpr const char* kPlaceholderAccount = "demouser";

constexpr const char* kNoPassword = "请输入当前访问密码以确认本人操作";
constexpr const char* kPasswordMismatch = "当前访问密码错误，身份核验失败";
constexpr const char* kCodeMissing = "账号已绑定二次验证，请先输入原认证器显示的 6 位动态验证码";
constexpr const char* kIdentityUnreachable = "连接认证网关核验身份失败: ";
constexpr const char* kIdentityUnreadable = "身份核验响应解析失败";
constexpr const char* kIdentityRefused = "身份核验失败，请检查访问密码与原 6 位动态码";
constexpr const char* kIdentityNeedsCode =
    "该账号已绑定二次验证！请先输入原认证器 6 位动态验证码完成核验";
constexpr const char* kSetupUnreachable = "网络连接失败: ";
constexpr const char* kSetupRefused = "获取新认证器密钥失败";
constexpr const char* kRebindUnreachable = "连接服务端失败: ";
constexpr const char* kRebound = "二次验证器已成功激活生效，新设备已安全接管！";
constexpr const char* kRebindRefused = "换绑失败，请核对密码与动态码";

// What the MFA operations read of App's state, taken in one step.
struct MfaView {
    std::string account;  // employee number, user name or saved account; may be empty
    bool marked = false;  // the user record says the account has an authenticator
    std::string savedUsername;
    std::string savedPassword;
    std::string serverURL;
    std::string deviceUUID;
};

MfaView viewOf(App& app) {
    std::lock_guard lock(app.stateMu);
    MfaView view;
    view.account = nonEmptyText(app.user, "emp_no");
    if (view.account.empty())
        view.account = nonEmptyText(app.user, "username");
    if (view.account.empty())
        view.account = app.cfg.savedUsername;
    view.marked = isTrueFlag(app.user, "mfa_enabled");
    view.savedUsername = app.cfg.savedUsername;
    view.savedPassword = app.cfg.savedPassword;
    view.serverURL = app.cfg.serverURL;
    view.deviceUUID = app.cfg.deviceUUID;
    return view;
}

void markAuthenticatorBound(App& app) {
    std::lock_guard lock(app.stateMu);
    if (app.user.is_object())
        app.user["mfa_enabled"] = true;
}

// The remembered password of this account must match when there is one.
bool differsFromRemembered(const MfaView& view, const std::string& password) {
    if (view.savedPassword.empty())
        return false;
    if (!view.savedUsername.empty() && view.savedUsername != view.account)
        return false;
    return password != view.savedPassword;
}

Json needOldCode(const char* message) {
    return Json{{"success", false}, {"need_old_mfa", true}, {"message", message}};
}

std::string orDefault(const std::string& message, const char* fallback) {
    return message.empty() ? fallback : message;
}

// Checks the password (and current code) with the server. nullopt when the identity holds.
std::optional<Json> checkIdentity(App& app, const MfaView& view, const std::string& base,
                                  const std::string& password, const std::string& code) {
    Json body{{"username", view.account},
              {"password", password},
              {"mfa", code},
              {"device_uuid", view.deviceUUID}};
    auto reply = app.services().http->send(
        endpointRequest(kLoginEndpoint, base + kLoginEndpoint.path, body));
    if (!reply)
        return failureResult(kIdentityUnreachable + reply.error().message);
    Envelope envelope = decodeEnvelope(reply->body);
    if (!envelope.complete || !(envelope.data.is_null() || envelope.data.is_object())) {
        return failureResult(kIdentityUnreadable);
    }
    if (envelope.code != 200)
        return failureResult(orDefault(envelope.message, kIdentityRefused));
    if (isTrueFlag(envelope.data, "need_mfa")) {
        markAuthenticatorBound(app);
        return needOldCode(kIdentityNeedsCode);
    }
    return std::nullopt;
}

}  // namespace

Json App::GetMFASetup(std::string password, std::string currentCode) {
    if (trimSpace(password).empty())
        return failureResult(kNoPassword);
    MfaView view = viewOf(*this);
    if (view.account.empty())
        view.account = kPlaceholderAccount;
    if (differsFromRemembered(view, password))
        return failureResult(kPasswordMismatch);
    std::string code = trimSpace(currentCode);
    if (view.marked && code.size() != kCodeBytes)
        return needOldCode(kCodeMissing);

    std::string base = trimmedBaseURL(view.serverURL);
    if (auto refusal = checkIdentity(*this, view, base, password, code))
        return *refusal;

    // The server takes the password in the query; this URL is never logged or shown.
    std::string url =
        base + kMfaSetupEndpoint.path + "?emp_no=" + escapeQueryComponent(view.account) +
        "&password=" + escapeQueryComponent(password) + "&old_code=" + escapeQueryComponent(code);
    auto reply = services().http->send(endpointRequest(kMfaSetupEndpoint, std::move(url)));
    if (!reply)
        return failureResult(kSetupUnreachable + reply.error().message);
    Envelope envelope = decodeEnvelope(reply->body);
    if (!envelope.complete || envelope.code != 200 ||
        !(envelope.data.is_null() || envelope.data.is_object())) {
        return failureResult(orDefault(envelope.message, kSetupRefused));
    }
    Json answer{{"success", true}};
    for (const char* key :
         {"secret", "otpauth_uri", "qr_code", "name", "emp_no", "rebind_ticket", "is_rebind"}) {
        answer[key] = memberOrNull(envelope.data, key);
    }
    return answer;
}

Json App::RebindMFA(std::string password, std::string oldCode, std::string rebindTicket,
                    std::string newSecret, std::string newCode) {
    MfaView view = viewOf(*this);
    Json body{{"emp_no", view.account},         {"password", password},
              {"old_code", trimSpace(oldCode)}, {"rebind_ticket", rebindTicket},
              {"new_secret", newSecret},        {"code", trimSpace(newCode)}};
    std::string base = trimmedBaseURL(view.serverURL);
    auto reply = services().http->send(
        endpointRequest(kMfaRebindEndpoint, base + kMfaRebindEndpoint.path, body));
    if (!reply)
        return failureResult(kRebindUnreachable + reply.error().message);
    Envelope envelope = decodeEnvelope(reply->body);
    // A reply that does not decode whole counts as a refusal, whatever code it seemed to hold.
    if (!envelope.complete || envelope.code != 200) {
        return failureResult(orDefault(envelope.message, kRebindRefused));
    }
    markAuthenticatorBound(*this);
    return Json{{"success", true}, {"mfa_enabled", true}, {"message", kRebound}};
}

}  // namespace quorlin
