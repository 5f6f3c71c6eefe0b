#include "app/settings.h"

namespace quorlin {

Settings::Settings(std::string path, SecretProtector& secrets, SeenSecrets& seen,
                   ClientLocalConfig loaded)
    : writer_(path, secrets, seen), seen_(seen), config_(std::move(loaded)) {
    seen_.add(config_.savedPassword);
    holdStoredPassword(seen_, storedPasswordIn(path));
}

ClientLocalConfig Settings::get() const {
    std::lock_guard lock(mu_);
    return config_;
}

std::string Settings::save(ClientLocalConfig config) {
    seen_.add(config.savedPassword);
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
