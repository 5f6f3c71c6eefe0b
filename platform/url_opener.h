#pragma once
// Hands a URL to the system's default handler (the default browser for web addresses). The URL
// passes as one literal argument; no command interpreter ever sees it.

#include <string>

#include "platform/result.h"

namespace quorlin {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Starts the handler without waiting for it; an error when it could not be started.
    virtual Result<void> open(const std::string& url) = 0;
};

UrlOpener& systemUrlOpener();

}  // namespace quorlin
