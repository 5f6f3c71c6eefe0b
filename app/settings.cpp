#include "app/settings.h"

namespace quorlin {

Settings::Settings(std::string path, SecretProtector& secrets, ClientLocalConfig loaded)
    : writer_(std::move(path), secrets), config_(std::move(loaded)) {}

ClientLocalConfig Settings::get() const {
    std::lock_guard lock(mu_);
    return config_;
}

std::string Settings::save(ClientLocalConfig config) {
    if (!config.rememberPassword)
        config.savedPassword.clear();
    // The writer's lock spans both steps, so the file always ends with the record memory holds.
    std::lock_guard saving(writer_.mutex());
    {
        std::lock_guard lock(mu_);
        config_ = config;
    }
    return configSaveAnswer(writer_.write(config));
}

void Settings::setActiveProfile(const std::string& name) {
    std::lock_guard lock(mu_);
    config_.activeProfile = name;
}

}  // namespace quorlin
