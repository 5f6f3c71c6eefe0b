// Sign-in: one request whose answer either completes the sign-in or names the next step
// (password change, authenticator enrolment, one-time code).

#include <initializer_list>

#include "app/control_api.h"
#include "app/messages.h"
#include "app/result_map.h"
#include "app/sign_in.h"

namespace quorlin {
namespace {

constexpr size_t kMinPasswordBytes = 6;  // counted in UTF-8 bytes, after trimming
constexpr const char* kDeviceType = "windows";

// A step the server asks for before the sign-in completes: `flag` true, the named members
// of `data` passed on as they are.
Json stepAnswer(const char* flag, const Json& data, std::initializer_list<const char*> keys) {
    Json answer{{"success", false}, {flag, true}};
    for (const char* key : keys)
        answer[key] = memberOrNull(data, key);
    return answer;
}

}  // namespace

Json SignIn::login(const std::string& username, const std::string& password,
                   const std::string& mfaCode, const std::string& setupSecret,
                   const std::string& newPassword) {
    if (trimSpace(password).size() < kMinPasswordBytes)
        return failureResult(kPasswordTooShortMessage);
    // Held before the request: a refusal may carry what it was sent.
    seen_.add(password);
    seen_.add(newPassword);
    seen_.add(setupSecret);

    Json host = hostFacts_();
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

    std::string base = trimmedBaseURL(settings_.get().serverURL);
    auto reply = http().send(endpointRequest(kLoginEndpoint, base + kLoginEndpoint.path, body));
    if (!reply && reply.error().is(ErrorKind::Cancelled))
        return cancelledResult();
    if (!reply)
        return failureResult(formatNetworkError(kSignInAction, base, &reply.error()));

    Envelope envelope = decodeEnvelope(reply->body, AfterValue::NothingButSpace);
    const Json& data = envelope.data;
    if (!envelope.complete || !(data.is_null() || data.is_object())) {
        return failureResult(kReplyUnreadableMessage);
    }
    if (envelope.code != 200) {
        return failureResult(envelope.message.empty() ? kSignInRefusedMessage : envelope.message);
    }
    if (isTrueFlag(data, "need_change_pwd")) {
        return stepAnswer("need_change_pwd", data,
                          {"user_id", "username", "name", "emp_no", "message"});
    }
    if (isTrueFlag(data, "need_mfa_setup")) {
        Json answer = stepAnswer("need_mfa_setup", data,
                                 {"user_id", "username", "name", "emp_no", "secret", "otpauth_uri",
                                  "qr_code", "message"});
        holdSecretOf(answer);
        return answer;
    }
    if (isTrueFlag(data, "need_mfa")) {
        return stepAnswer("need_mfa", data, {"user_id", "username", "name", "emp_no", "message"});
    }

    // The session is the reply's alone: nothing of an earlier sign-in (perhaps of another
    // account) survives a member that this reply leaves out.
    SignedIn granted;
    granted.loggedIn = true;
    if (Json t = memberOrNull(data, "token"); t.is_string())
        granted.token = t.get<std::string>();
    if (Json u = memberOrNull(data, "user"); u.is_object()) {
        // A code or a freshly activated secret proves the account has an authenticator.
        if (!mfaCode.empty() || !setupSecret.empty())
            u["mfa_enabled"] = true;
        granted.user = std::move(u);
    }
    if (Json d = memberOrNull(data, "device"); d.is_object())
        granted.device = std::move(d);
    restore(granted);

    ClientLocalConfig settings = settings_.get();
    settings.savedUsername = username;
    settings.savedPassword = settings.rememberPassword ? password : "";
    settings_.save(settings);

    return Json{{"success", true},
                {"message", kSignedInMessage},
                {"user", granted.user},
                {"device", granted.device}};
}

void SignIn::expire() {
    std::lock_guard lock(mu_);
    session_.loggedIn = false;
    session_.token.clear();
}

SignedIn SignIn::current() const {
    std::lock_guard lock(mu_);
    return session_;
}

void SignIn::restore(SignedIn session) {
    seen_.add(session.token);
    std::lock_guard lock(mu_);
    session_ = std::move(session);
}

// An enrolled secret is the account's authenticator from then on: it stays hidden too.
void SignIn::holdSecretOf(const Json& answer) {
    if (Json secret = memberOrNull(answer, "secret"); secret.is_string())
        seen_.add(secret.get<std::string>());
}

std::string SignIn::employeeOr(const std::string& fallback) const {
    std::lock_guard lock(mu_);
    std::string employee = nonEmptyText(session_.user, "emp_no");
    return employee.empty() ? fallback : employee;
}

}  // namespace quorlin
