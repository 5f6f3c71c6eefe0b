#pragma once
// The diagnostics text a user hands to support: client version, system, settings, adapter
// state, routes and the recent log lines. Nothing secret goes into it: the remembered password
// and its stored (protected) form, the session token and every secret the process held before
// (earlier tokens and passwords, authenticator secrets) are left out where they belong and
// blotted out wherever else they turn up (a log line, a route text), as are token and secret
// query parameters of any URL.

#include <string>
#include <vector>

#include "app/client_config.h"
#include "app/log_ring.h"

namespace quorlin {

inline constexpr const char* kRedactedText = "[已隐去]";

// What the client holds at the moment the text is made.
struct DiagnosticsState {
    std::string clientVersion;   // "1.0.0"
    std::string system;          // "linux amd64"
    ClientLocalConfig settings;  // as in memory: the remembered password in plain
    std::string storedPassword;  // the remembered password as the settings file holds it
    std::string token;
    std::vector<std::string> earlierSecrets;  // every other secret held in this run
    bool signedIn = false;
    bool connected = false;
    std::string adapterState;  // one line, for example "Quorlin 10.8.0.5 255.255.0.0"
    std::vector<std::string> routes;
    std::vector<LogEntry> logLines;  // oldest first
};

std::string diagnosticsText(const DiagnosticsState& state);

// `text` with every non-empty secret (also in its URL-escaped form), every "token=" and
// "secret=" query value and every protected-password text replaced by kRedactedText.
std::string redactSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace quorlin
