#include "app/seen_secrets.h"

#include <algorithm>

namespace quorlin {

void SeenSecrets::add(const std::string& secret) {
    if (secret.empty())
        return;
    std::lock_guard lock(mu_);
    if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end())
        secrets_.push_back(secret);
}

std::vector<std::string> SeenSecrets::all() const {
    std::lock_guard lock(mu_);
    return secrets_;
}

}  // namespace quorlin
