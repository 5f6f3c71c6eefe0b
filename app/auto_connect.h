#pragma once
// Auto-connect at start: with `auto_connect` on and the account and password remembered, the
// page's first call after loading signs in as the user would have, and learns which gateway to
// connect through; the page then connects as after a press of the power button, so it shows
// the same states. A sign-in that needs a code, an authenticator or a new password stops here
// and the page shows that step as after a typed sign-in.
//
// Threads: any thread; only the first call of a run of the program signs in.

#include <atomic>
#include <functional>

#include "app/json.h"
#include "app/last_gateway.h"
#include "app/settings.h"
#include "app/sign_in.h"

namespace quorlin {

class AutoConnector {
  public:
    // `listGateways` gives GetGateways' answer.
    AutoConnector(Settings& settings, SignIn& signIn, LastGateway& lastGateway,
                  std::function<Json()> listGateways)
        : settings_(settings),
          signIn_(signIn),
          lastGateway_(lastGateway),
          listGateways_(std::move(listGateways)) {}

    // The bound method AutoConnect (see app.h).
    Json run();

  private:
    Settings& settings_;
    SignIn& signIn_;
    LastGateway& lastGateway_;
    std::function<Json()> listGateways_;
    std::atomic<bool> ran_{false};
};

}  // namespace quorlin
