// Sign-in: one request whose answer either completes the sign-in or names the next step
// (password change, authenticator enrolment, one-time code).

#include <initializer_list>

#include "app/app.h"
#include "app/control_api.h"
#include "app/result_map.h"

namespace quorlin {
namespace {

constexpr size_t kMinPasswordBytes = 6;  // counted in UTF-8 bytes, after trimming
constexpr const char* kDeviceType = "windows";
constexpr const char* kConnectAction = "连接";
constexpr const char* kPasswordTooShort = "接入访问密码长度不能少于 6 位";
constexpr const char* kReplyUnreadable = "解析服务端响应失败";
constexpr const char* kSignInRefused = "认证失败，请检查账号密码";
constexpr const char* kSignedIn = "登录认证成功";

// A step the server asks for before the sign-in completes: `flag` true, the named members
// of `data` passed on as they are.
Json stepAnswer(const char* flag, const Json& data, std::initializer_list<const char*> keys) {
    Json answer{{"success", false}, {flag, true}};
    for (const char* key : keys)
        answer[key] = memberOrNull(data, key);
    return answer;
}

}  // namespace

Json App::Login(std::string username, std::string password, std::string mfaCode,
                std::string setupSecret, std::string newPassword) {
    if (trimSpace(password).size() < kMinPasswordBytes)
        return failureResult(kPasswordTooShort);

    Json host = GetSystemInfo();
    Json body{{"username", username},
              {"password", password},
              {"mfa", mfaCode},
              {"setup_secret", setupSecret},
              {"device_name", host["hostname"]},
              {"device_type", kDeviceType},
              {"os", host["os"]},
              {"mac", host["mac"]},
              {"device_uuid", host["device_uuid"]}};
    if (!newPassword.empty())
        body["new_password"] = newPassword;

    std::string base = trimmedBaseURL(GetClientConfig().serverURL);
    auto reply =
        services().http->send(endpointRequest(kLoginEndpoint, base + kLoginEndpoint.path, body));
    if (!reply)
        return failureResult(formatNetworkError(kConnectAction, base, &reply.error()));

    Envelope envelope = decodeEnvelope(reply->body);
    const Json& data = envelope.data;
    if (!envelope.complete || !(data.is_null() || data.is_object())) {
        return failureResult(kReplyUnreadable);
    }
    if (envelope.code != 200) {
        return failureResult(envelope.message.empty() ? kSignInRefused : envelope.message);
    }
    if (isTrueFlag(data, "need_change_pwd")) {
        return stepAnswer("need_change_pwd", data,
                          {"user_id", "username", "name", "emp_no", "message"});
    }
    if (isTrueFlag(data, "need_mfa_setup")) {
        return stepAnswer("need_mfa_setup", data,
                          {"user_id", "username", "name", "emp_no", "secret", "otpauth_uri",
                           "qr_code", "message"});
    }
    if (isTrueFlag(data, "need_mfa")) {
        return stepAnswer("need_mfa", data, {"user_id", "username", "name", "emp_no", "message"});
    }

    Json signedInUser;
    Json signedInDevice;
    {
        std::lock_guard lock(stateMu);
        // The session is the reply's alone: nothing of an earlier sign-in (perhaps of another
        // account) survives a member that this reply leaves out.
        token.clear();
        user = Json();
        device = Json();
        if (Json t = memberOrNull(data, "token"); t.is_string())
            token = t.get<std::string>();
        if (Json u = memberOrNull(data, "user"); u.is_object()) {
            // A code or a freshly activated secret proves the account has an authenticator.
            if (!mfaCode.empty() || !setupSecret.empty())
                u["mfa_enabled"] = true;
            user = std::move(u);
        }
        if (Json d = memberOrNull(data, "device"); d.is_object())
            device = std::move(d);
        isLoggedIn = true;
        signedInUser = user;
        signedInDevice = device;
    }
    ClientLocalConfig settings = GetClientConfig();
    settings.savedUsername = username;
    settings.savedPassword = settings.rememberPassword ? password : "";
    SaveClientConfig(settings);

    return Json{{"success", true},
                {"message", kSignedIn},
                {"user", signedInUser},
                {"device", signedInDevice}};
}

}  // namespace quorlin
