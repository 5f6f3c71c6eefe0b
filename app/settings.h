#pragma once
// The settings the client runs with: the record in memory and its file, kept together.
//
// Threads: any thread, several at once. The writer's lock is taken before `mu_`; `mu_` is
// never held across anything but a copy of the record.

#include <mutex>
#include <string>

#include "app/client_config.h"
#include "platform/data_protection.h"

namespace quorlin {

class Settings {
  public:
    // The remembered password, loaded and saved, and its protected forms go into `seen`.
    Settings(std::string path, SecretProtector& secrets, SeenSecrets& seen,
             ClientLocalConfig loaded);

    ClientLocalConfig get() const;

    // Holds `config` (without the password unless it is to be remembered) and writes the file;
    // the answer is SaveClientConfig's (see configSaveAnswer). Two saves never interleave, and
    // the file always ends with the record memory ends with.
    std::string save(ClientLocalConfig config);

    // Marks `name` the active profile in memory only; the selection that follows saves it.
    void setActiveProfile(const std::string& name);

  private:
    ConfigWriter writer_;
    SeenSecrets& seen_;
    mutable std::mutex mu_;
    ClientLocalConfig config_;  // guarded by mu_
};

}  // namespace quorlin
