#pragma once
// Sign-in and the authenticator: the session the control server grants (token, user, device)
// and the requests that change it (login.cpp, mfa.cpp).
//
// Threads: any thread, several at once. `mu_` guards the session; it is never held across a
// request or a call into Settings.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/seen_secrets.h"
#include "app/settings.h"
#include "app/waited_requests.h"
#include "platform/http.h"

namespace quorlin {

// What a sign-in leaves: null members while absent.
struct SignedIn {
    bool loggedIn = false;
    std::string token;
    Json user;
    Json device;
};

class SignIn {
  public:
    // `hostFacts` gives GetSystemInfo's answer. Every request waits at most `waitLimit`, when
    // one is given, else until the server answers or the wait is called off. Every password,
    // token and authenticator secret that passes goes into `seen`.
    SignIn(HttpClient* http, Settings& settings, SeenSecrets& seen, std::function<Json()> hostFacts,
           std::optional<std::chrono::milliseconds> waitLimit = std::nullopt)
        : http_(http, waitLimit),
          settings_(settings),
          seen_(seen),
          hostFacts_(std::move(hostFacts)) {}

    // The bound methods Login, GetMFASetup and RebindMFA (see app.h).
    Json login(const std::string& username, const std::string& password, const std::string& mfaCode,
               const std::string& setupSecret, const std::string& newPassword);
    Json mfaSetup(const std::string& password, const std::string& currentCode);
    Json rebindMfa(const std::string& password, const std::string& oldCode,
                   const std::string& rebindTicket, const std::string& newSecret,
                   const std::string& newCode);

    // Calls off the sign-in and authenticator requests under way: each answers as called off
    // and leaves the session as it was. Answers whether one was under way.
    bool cancelPending() { return http_.cancelAll(); }

    // The server no longer accepts the session's token: the session ends (not signed in, no
    // token); the records stay for the page to show until the next sign-in.
    void expire();

    SignedIn current() const;
    // Replaces the session as a whole (a sign-in held elsewhere, or a test's).
    void restore(SignedIn session);

    // The account the server knows the user by: employee number, else `fallback`.
    std::string employeeOr(const std::string& fallback) const;

  private:
    void markAuthenticatorBound();
    // The authenticator secret an answer hands to the page, if any.
    void holdSecretOf(const Json& answer);
    HttpClient& http() { return http_; }

    WaitedRequests http_;
    Settings& settings_;
    SeenSecrets& seen_;
    std::function<Json()> hostFacts_;
    mutable std::mutex mu_;
    SignedIn session_;  // guarded by mu_
};

}  // namespace quorlin
