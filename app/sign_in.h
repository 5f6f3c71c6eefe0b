#pragma once
// Sign-in and the authenticator: the session the control server grants (token, user, device)
// and the requests that change it (login.cpp, mfa.cpp).
//
// Threads: any thread, several at once. `mu_` guards the session; it is never held across a
// request or a call into Settings.

#include <functional>
#include <mutex>
#include <string>

#include "app/json.h"
#include "app/settings.h"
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
    // `hostFacts` gives GetSystemInfo's answer.
    SignIn(HttpClient* http, Settings& settings, std::function<Json()> hostFacts)
        : http_(http), settings_(settings), hostFacts_(std::move(hostFacts)) {}

    // The bound methods Login, GetMFASetup and RebindMFA (see app.h).
    Json login(const std::string& username, const std::string& password, const std::string& mfaCode,
               const std::string& setupSecret, const std::string& newPassword);
    Json mfaSetup(const std::string& password, const std::string& currentCode);
    Json rebindMfa(const std::string& password, const std::string& oldCode,
                   const std::string& rebindTicket, const std::string& newSecret,
                   const std::string& newCode);

    SignedIn current() const;
    // Replaces the session as a whole (a sign-in held elsewhere, or a test's).
    void restore(SignedIn session);

    // The account the server knows the user by: employee number, else `fallback`.
    std::string employeeOr(const std::string& fallback) const;

  private:
    void markAuthenticatorBound();
    HttpClient& http() const { return *http_; }

    HttpClient* http_;
    Settings& settings_;
    std::function<Json()> hostFacts_;
    mutable std::mutex mu_;
    SignedIn session_;  // guarded by mu_
};

}  // namespace quorlin
