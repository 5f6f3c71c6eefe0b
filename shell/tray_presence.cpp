#include "shell/tray_presence.h"

#include <filesystem>

namespace quorlin {
namespace {

Clock& clockOf(App& app) {
    return app.services().clock != nullptr ? *app.services().clock : systemClock();
}

}  // namespace

TrayPresence::TrayPresence(App& app, TrayWindowHooks hooks, const TrayFactory& makeTray)
    : app_(app),
      hooks_(std::move(hooks)),
      keepOnClose_(
          (std::filesystem::path(app.services().workDir) / kCloseToTrayFileName).string()) {
    tray_ = makeTray([this](TrayAction action) { controller_->act(action); });
    TrayHooks menu;
    menu.showWindow = [this] {
        if (hooks_.showWindow)
            hooks_.showWindow();
    };
    menu.connect = [this] {
        tasks_.spawn([this] {
            Json gateway = app_.gatewayForConnect();
            if (!gateway.is_null()) {
                Json answer = app_.ConnectTunnel(std::move(gateway));
                if (answer.value("success", false))
                    app_.emit(kTrayConnectedEvent, answer.dump());
            }
            onUiThread([](TrayPresence& self) { self.tick(); });
        });
        tick();  // the connect under way shows at once
    };
    menu.disconnect = [this] {
        tasks_.spawn([this] {
            app_.emit(kTrayDisconnectingEvent, "");
            (void)app_.DisconnectTunnel();
            onUiThread([](TrayPresence& self) { self.tick(); });
        });
    };
    menu.quit = [this] {
        if (hooks_.quit)
            hooks_.quit();
    };
    menu.toggleKeepOnClose = [this] {
        keepOnClose_.set(!keepOnClose_.on());
        controller_->keepOnClose(keepOnClose_.on(), clockOf(app_).now());
    };
    controller_ = std::make_unique<TrayController>(*tray_, std::move(menu));
    controller_->keepOnClose(keepOnClose_.on(), clockOf(app_).now());
    listenToApp();
    tick();
}

TrayPresence::~TrayPresence() {
    app_.setLinkListener({});
    alive_->yes = false;
    tasks_.joinAll();
}

void TrayPresence::onUiThread(std::function<void(TrayPresence&)> work) {
    if (!hooks_.post)
        return;
    hooks_.post([alive = alive_, this, work = std::move(work)] {
        if (alive->yes)
            work(*this);
    });
}

void TrayPresence::listenToApp() {
    auto now = [this] { return clockOf(app_).now(); };
    LinkListener listener;
    listener.blocked = [this, now] {
        onUiThread([now](TrayPresence& self) { self.controller_->blocked(now()); });
    };
    listener.lost = [this, now] {
        onUiThread([now](TrayPresence& self) { self.controller_->linkLost(now()); });
    };
    listener.reconnecting = [this, now] {
        onUiThread([now](TrayPresence& self) { self.controller_->reconnecting(now()); });
    };
    listener.restored = [this, now] {
        onUiThread(
            [now](TrayPresence& self) { self.controller_->restored(self.snapshot(), now()); });
    };
    app_.setLinkListener(std::move(listener));
}

ClientSnapshot TrayPresence::snapshot() {
    ClientPresence presence = app_.presence();
    ClientSnapshot client;
    client.signedIn = presence.signedIn;
    client.connecting = presence.connecting;
    client.connected = presence.connected;
    client.gateway = presence.gateway;
    client.connectedSince = presence.connectedSince;
    return client;
}

bool TrayPresence::closeHidesWindow() const {
    ClientPresence now = app_.presence();
    return closingHides(keepOnClose_.on(), hostPresent(), now.connected || now.connecting);
}

void TrayPresence::tick() {
    controller_->update(snapshot(), clockOf(app_).now());
}

}  // namespace quorlin
