// What App gives the desktop beside the page's calls: measured latency, the diagnostics and
// the view of its own state for the tray.

#include <algorithm>

#include "app/app.h"
#include "app/diagnostics.h"
#include "app/latency_figures.h"
#include "app/messages.h"
#include "app/result_map.h"
#include "platform/files.h"
#include "platform/system_name.h"

// QUORLIN_CLIENT_VERSION comes from the build (the project's version).

namespace quorlin {
namespace {

constexpr mode_t kDiagnosticsFileMode = 0644;

// The remembered password as the settings file holds it (its protected form).
std::string storedPasswordIn(const std::string& configPath) {
    auto text = readWholeFile(configPath);
    if (!text)
        return "";
    Json stored = Json::parse(*text, nullptr, false);
    if (!stored.is_object())
        return "";
    auto found = stored.find("saved_password");
    return found != stored.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string adapterLine(const RunningTunnelFacts& facts) {
    std::string line = facts.interfaceName + " " + facts.address + " " + facts.subnetMask +
                       " mtu " + std::to_string(facts.mtu);
    for (const auto& server : facts.dnsServers)
        line += " dns " + server;
    return line;
}

// "quorlin-diagnostics-20261219-103501.txt", in UTC.
std::string suggestedFileName() {
    std::string stamp;
    for (char c : logTimeText(std::chrono::system_clock::now()).substr(0, 19)) {
        if (c == ' ')
            stamp.push_back('-');
        else if (c != ':' && c != '-')
            stamp.push_back(c);
    }
    return "quorlin-diagnostics-" + stamp + ".txt";
}

}  // namespace

Json App::GetLatencyFigures() {
    Json gateways = presence_.gateways();
    std::optional<tunnel::RoundTrip> channel;
    if (session_->state().connected)
        channel = engine_->lastRoundTrip();
    probe_->refresh(probeTargetsOf(gateways));
    return latencyFigures(channel, gateways, *probe_);
}

// An enrolled secret is the account's authenticator from then on: it stays hidden too.
void App::heldEnrolmentSecret(const Json& answer) {
    if (!answer.is_object())
        return;
    auto secret = answer.find("secret");
    if (secret == answer.end() || !secret->is_string() || secret->get<std::string>().empty())
        return;
    std::string given = secret->get<std::string>();
    std::lock_guard lock(enrolmentMu_);
    if (std::find(enrolmentSecrets_.begin(), enrolmentSecrets_.end(), given) ==
        enrolmentSecrets_.end())
        enrolmentSecrets_.push_back(std::move(given));
}

std::vector<std::string> App::enrolmentSecrets() const {
    std::lock_guard lock(enrolmentMu_);
    return enrolmentSecrets_;
}

std::string App::diagnosticsText() {
    DiagnosticsState state;
    state.clientVersion = QUORLIN_CLIENT_VERSION;
    state.system = std::string(buildOsName()) + " " + buildArchName();
    state.settings = settings_->get();
    state.storedPassword = storedPasswordIn(configPath());
    SignedIn session = signIn_->current();
    state.token = session.token;
    state.signedIn = session.loggedIn;
    std::vector<std::string> enrolments = enrolmentSecrets();
    if (!enrolments.empty())
        state.pendingMfaSecret = enrolments.back();
    state.connected = session_->state().connected;
    if (auto facts = engine_->running(); facts && state.connected) {
        state.adapterState = adapterLine(*facts);
        state.routes = facts->routes;
    }
    state.logLines = logRing_.recent();
    // Earlier enrolments' secrets, beside the last one the state names.
    return redactSecrets(quorlin::diagnosticsText(state), enrolments);
}

Json App::GetDiagnostics() {
    std::vector<std::string> secrets = enrolmentSecrets();
    secrets.push_back(settings_->get().savedPassword);
    secrets.push_back(signIn_->current().token);
    Json lines = Json::array();
    for (const auto& entry : logRing_.recent()) {
        lines.push_back(
            {{"time", logTimeText(entry.time)}, {"line", redactSecrets(entry.line, secrets)}});
    }
    return Json{{"lines", std::move(lines)}};
}

Json App::SaveDiagnostics() {
    Desktop* context = desktop();
    if (context == nullptr)
        return failureResult(kDiagnosticsNoDialogMessage);
    auto chosen = context->saveFileDialog(kDiagnosticsDialogTitle, suggestedFileName(),
                                          {{kDiagnosticsFilterName, "*.txt"}});
    if (!chosen)
        return failureResult(kDiagnosticsNoDialogMessage);
    if (chosen->empty())
        return failureResult(kDiagnosticsCancelledMessage);
    if (auto written = writeWholeFile(*chosen, diagnosticsText(), kDiagnosticsFileMode); !written)
        return failureResult(kDiagnosticsWriteFailedPrefix + written.error().message);
    return Json{{"success", true}, {"message", kDiagnosticsSavedMessage}, {"path", *chosen}};
}

ClientPresence App::presence() {
    ClientPresence now;
    now.signedIn = signIn_->current().loggedIn;
    SessionState state = session_->state();
    // A lost link being brought back shows as a connect under way, not as a tunnel down.
    now.connecting = presence_.connecting() || state.reconnecting;
    now.connected = state.connected;
    now.gateway = gatewayName(state.connected ? state.node : presence_.gatewayForConnect());
    if (auto facts = engine_->running(); facts && now.connected)
        now.connectedSince = facts->since;
    return now;
}

}  // namespace quorlin
