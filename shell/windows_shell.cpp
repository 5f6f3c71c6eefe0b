#include "shell/windows_shell.h"

#include "shell/bridge_dispatcher.h"
#include "shell/bridge_messages.h"
#include "shell/win32_desktop.h"
#include "shell/win32_window.h"

namespace quorlin {
namespace {

constexpr const char* kPageUrl = "quorlin://app/index.html";

}  // namespace

Result<void> WindowsShell::run(const WindowOptions& options, App& app, const BoundTable& methods) {
    std::unique_ptr<WebViewHost> host = makeHost_ ? makeHost_() : nullptr;
    if (host == nullptr)
        return Error("this build has no WebView2 host: the window cannot be shown");
    auto opened = Win32Window::create(options);
    if (!opened)
        return Error::wrap("cannot open the window", opened.error());
    Win32Window& window = **opened;

    BridgeDispatcher dispatcher(methods);
    Win32Desktop desktop(window, host.get());
    auto attached = host->attach(
        window.handle(), page_, bridgeScript(host->transportPrelude(), methods.names()),
        [&](const std::string& message) {
            dispatcher.handle(message, [&](const std::string& reply) { desktop.deliver(reply); });
        });
    if (!attached)
        return Error::wrap("cannot start the web view", attached.error());
    window.setResizeHandler([&](int width, int height) { host->resize(width, height); });
    RECT client{};
    GetClientRect(window.handle(), &client);
    host->resize(client.right, client.bottom);
    host->navigate(kPageUrl);
    window.show();

    dispatcher.run([&] { app.startup(&desktop); });
    window.runMessageLoop();

    // The window has gone, so whatever the calls still ask of it fails at once. Shutdown calls
    // them off and takes the tunnel down; calls that still do not end within the limit are left
    // running while the process ends.
    app.shutdown(&desktop);
    if (!dispatcher.finishWithin(BridgeDispatcher::kShutdownLimit))
        endProcessWithCallsPending();
    return {};
}

}  // namespace quorlin
