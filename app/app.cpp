#include "app/app.h"

#include <filesystem>

#include "app/identity.h"
#include "app/window_fit.h"
#include "platform/system_name.h"

namespace quorlin {

App::App(AppServices services, ClientLocalConfig loaded)
    : services_(std::move(services)),
      configWriter_((std::filesystem::path(services_.workDir) / kConfigFileName).string(),
                    *services_.secrets),
      cfg(std::move(loaded)) {
    callbackGate_->app = this;
    if (services_.http != nullptr) {
        http_ = std::make_unique<CancellingHttpClient>(*services_.http, shutdownStop_.get_token());
        services_.http = http_.get();
    }
}

App::~App() {
    {
        // No disconnect callback of the engine reaches this App from here on.
        std::lock_guard lock(callbackGate_->mu);
        callbackGate_->app = nullptr;
    }
    std::shared_ptr<StopSignal> stop;
    {
        std::lock_guard lock(stateMu);
        stop = supervisionStop;
    }
    if (stop)
        stop->fire();
    tasks_.joinAll();
}

std::unique_ptr<App> NewApp(AppServices services) {
    std::string identifier = getMachineUUID(*services.host);
    std::string path = (std::filesystem::path(services.workDir) / kConfigFileName).string();
    ClientLocalConfig loaded = loadClientConfig(path, identifier, *services.secrets);
    return std::make_unique<App>(std::move(services), std::move(loaded));
}

std::string App::configPath() const {
    return workPath(kConfigFileName);
}

std::string App::workPath(const std::string& name) const {
    return (std::filesystem::path(services_.workDir) / name).string();
}

void App::startup(Desktop* context) {
    ctx.store(context);
    adaptWindowToScreen(context);
}

void App::shutdown(Desktop* /*context*/) {
    // The window has gone and the process is ending: whatever waits on the server is called
    // off, then the tunnel goes down without telling the server and without touching any state.
    shutdownStop_.request_stop();
    callOffPendingConnects();
    bool connecting;
    {
        std::unique_lock lock(sessionMu_);
        // A connect called off ends at once; one in the middle of its bring-up takes the
        // tunnel down itself when the bring-up ends.
        connecting = !sessionIdle_.wait_for(lock, services_.timing.shutdownSessionLimit,
                                            [&] { return !sessionBusy_; });
    }
    bool connected;
    {
        std::lock_guard lock(stateMu);
        connected = isConnected;
    }
    // With a bring-up still under way, Stop waits for it and closes what it brought up.
    if ((connected || connecting) && services_.engine != nullptr)
        (void)services_.engine->stop();
}

void App::emit(const std::string& name, const std::string& arg) {
    Desktop* context = ctx.load();
    if (context == nullptr)
        return;
    context->emitEvent(name, arg);
}

ClientLocalConfig App::GetClientConfig() {
    std::lock_guard lock(stateMu);
    return cfg;
}

std::string App::SaveClientConfig(ClientLocalConfig config) {
    if (!config.rememberPassword)
        config.savedPassword.clear();
    // The writer's lock spans both steps, so the file always ends with the record memory holds.
    std::lock_guard saving(configWriter_.mutex());
    {
        std::lock_guard lock(stateMu);
        cfg = config;
    }
    return configSaveAnswer(configWriter_.write(config));
}

Json App::GetSystemInfo() {
    auto host = services_.host->hostName();
    Json info = Json::object();
    info["os"] = std::string(buildOsName()) + " (" + buildArchName() + ")";
    info["hostname"] = host ? *host : "";
    info["device_uuid"] = GetClientConfig().deviceUUID;
    info["mac"] = getFirstMACAddress(*services_.host);
    return info;
}

Json App::CheckPrivileges() {
    bool admin = services_.checkAdmin && services_.checkAdmin();
    Json result = Json::object();
    result["has_admin"] = admin;
    result["os"] = buildOsName();
    result["message"] =
        admin ? "具备系统底层网络控制权限"
              : "缺少管理员权限，请右键选择【以管理员身份运行】以允许虚拟网卡与路由注入";
    return result;
}

std::string App::OpenURL(std::string url) {
    auto started = services_.urls->open(url);
    if (!started)
        return "打开失败: " + started.error().message;
    return "已在浏览器中打开";
}

bool App::CopyToClipboard(std::string text) {
    Desktop* context = ctx.load();
    if (context == nullptr)
        return false;
    return context->setClipboardText(text).ok();
}

}  // namespace quorlin
