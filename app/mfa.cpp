// Moving an account to a new authenticator while signed in: prove the identity and fetch a new
// secret (GetMFASetup), then confirm the new authenticator with its first code (RebindMFA).

#include "app/control_api.h"
#include "app/messages.h"
#include "app/result_map.h"
#include "app/sign_in.h"

namespace quorlin {
namespace {

constexpr size_t kCodeBytes = 6;
constexpr const char* kPlaceholderAccount = "demouser";

// What the MFA operations read of the session and the settings.
struct MfaView {
    std::string account;  // employee number, user name or saved account; may be empty
    bool marked = false;  // the user record says the account has an authenticator
    std::string savedUsername;
    std::string savedPassword;
    std::string serverURL;
    std::string deviceUUID;
};

MfaView viewOf(const SignedIn& session, const ClientLocalConfig& settings) {
    MfaView view;
    view.account = nonEmptyText(session.user, "emp_no");
    if (view.account.empty())
        view.account = nonEmptyText(session.user, "username");
    if (view.account.empty())
        view.account = settings.savedUsername;
    view.marked = isTrueFlag(session.user, "mfa_enabled");
    view.savedUsername = settings.savedUsername;
    view.savedPassword = settings.savedPassword;
    view.serverURL = settings.serverURL;
    view.deviceUUID = settings.deviceUUID;
    return view;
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

// Checks the password (and current code) with the server: nullopt when the identity holds,
// else the answer, and whether the server says the account has an authenticator.
struct IdentityCheck {
    std::optional<Json> refusal;
    bool authenticatorBound = false;
};

IdentityCheck checkIdentity(HttpClient& http, const MfaView& view, const std::string& base,
                            const std::string& password, const std::string& code) {
    Json body{{"username", view.account},
              {"password", password},
              {"mfa", code},
              {"device_uuid", view.deviceUUID}};
    auto reply = http.send(endpointRequest(kLoginEndpoint, base + kLoginEndpoint.path, body));
    if (!reply && reply.error().is(ErrorKind::Cancelled))
        return {cancelledResult()};
    if (!reply)
        return {failureResult(identityUnreachableMessage(reply.error().message))};
    Envelope envelope = decodeEnvelope(reply->body, AfterValue::Ignored);
    if (!envelope.complete || !(envelope.data.is_null() || envelope.data.is_object())) {
        return {failureResult(kIdentityUnreadableMessage)};
    }
    if (envelope.code != 200)
        return {failureResult(orDefault(envelope.message, kIdentityRefusedMessage))};
    if (isTrueFlag(envelope.data, "need_mfa"))
        return {needOldCode(kIdentityNeedsCodeMessage), true};
    return {};
}

}  // namespace

void SignIn::markAuthenticatorBound() {
    std::lock_guard lock(mu_);
    if (session_.user.is_object())
        session_.user["mfa_enabled"] = true;
}

Json SignIn::mfaSetup(const std::string& password, const std::string& currentCode) {
    seen_.add(password);
    if (trimSpace(password).empty())
        return failureResult(kMfaNoPasswordMessage);
    MfaView view = viewOf(current(), settings_.get());
    if (view.account.empty())
        view.account = kPlaceholderAccount;
    if (differsFromRemembered(view, password))
        return failureResult(kMfaPasswordMismatchMessage);
    std::string code = trimSpace(currentCode);
    if (view.marked && code.size() != kCodeBytes)
        return needOldCode(kMfaCodeMissingMessage);

    std::string base = trimmedBaseURL(view.serverURL);
    IdentityCheck identity = checkIdentity(http(), view, base, password, code);
    if (identity.authenticatorBound)
        markAuthenticatorBound();
    if (identity.refusal)
        return *identity.refusal;

    // The server takes the password in the query; this URL is never logged or shown.
    std::string url =
        base + kMfaSetupEndpoint.path + "?emp_no=" + escapeQueryComponent(view.account) +
        "&password=" + escapeQueryComponent(password) + "&old_code=" + escapeQueryComponent(code);
    auto reply = http().send(endpointRequest(kMfaSetupEndpoint, std::move(url)));
    if (!reply && reply.error().is(ErrorKind::Cancelled))
        return cancelledResult();
    if (!reply)
        return failureResult(mfaSetupUnreachableMessage(reply.error().message));
    Envelope envelope = decodeEnvelope(reply->body, AfterValue::Ignored);
    if (!envelope.complete || envelope.code != 200 ||
        !(envelope.data.is_null() || envelope.data.is_object())) {
        return failureResult(orDefault(envelope.message, kMfaSetupRefusedMessage));
    }
    Json answer{{"success", true}};
    for (const char* key :
         {"secret", "otpauth_uri", "qr_code", "name", "emp_no", "rebind_ticket", "is_rebind"}) {
        answer[key] = memberOrNull(envelope.data, key);
    }
    holdSecretOf(answer);
    return answer;
}

Json SignIn::rebindMfa(const std::string& password, const std::string& oldCode,
                       const std::string& rebindTicket, const std::string& newSecret,
                       const std::string& newCode) {
    seen_.add(password);
    seen_.add(newSecret);
    MfaView view = viewOf(current(), settings_.get());
    Json body{{"emp_no", view.account},         {"password", password},
              {"old_code", trimSpace(oldCode)}, {"rebind_ticket", rebindTicket},
              {"new_secret", newSecret},        {"code", trimSpace(newCode)}};
    std::string base = trimmedBaseURL(view.serverURL);
    auto reply =
        http().send(endpointRequest(kMfaRebindEndpoint, base + kMfaRebindEndpoint.path, body));
    if (!reply && reply.error().is(ErrorKind::Cancelled))
        return cancelledResult();
    if (!reply)
        return failureResult(rebindUnreachableMessage(reply.error().message));
    Envelope envelope = decodeEnvelope(reply->body, AfterValue::Ignored);
    // A reply that does not decode whole counts as a refusal, whatever code it seemed to hold.
    if (!envelope.complete || envelope.code != 200) {
        return failureResult(orDefault(envelope.message, kRebindRefusedMessage));
    }
    markAuthenticatorBound();
    return Json{{"success", true}, {"mfa_enabled", true}, {"message", kReboundMessage}};
}

}  // namespace quorlin
