#pragma once
// Every secret the process has held: session tokens, passwords (typed or remembered) and the
// protected forms written for them, authenticator secrets. They are kept for the process's
// life, so that the diagnostics blot them out of earlier log lines also after the session
// expired, the password was forgotten or the enrolment ended.
//
// Threads: any thread, several at once.

#include <mutex>
#include <string>
#include <vector>

namespace quorlin {

class SeenSecrets {
  public:
    // An empty text is no secret; one held already is held once.
    void add(const std::string& secret);
    // Every one added, in the order first added.
    std::vector<std::string> all() const;

  private:
    mutable std::mutex mu_;
    std::vector<std::string> secrets_;  // guarded by mu_
};

}  // namespace quorlin
