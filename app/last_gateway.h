#pragma once
// The gateway the user connected through last, remembered across starts in a small file of its
// own beside the settings (the settings file keeps its keys), so that auto-connect picks it
// again. Only what tells the gateway apart is kept: its id and its name. App keeps and reads
// it only while auto-connect is on.
//
// Threads: any thread, several at once.

#include <mutex>
#include <string>

#include "app/json.h"

namespace quorlin {

inline constexpr const char* kLastGatewayFileName = "last_gateway.json";

class LastGateway {
  public:
    explicit LastGateway(std::string path) : path_(std::move(path)) {}

    // Keeps `gateway` as the last one connected through. A failed write is not reported:
    // the next start then picks the first gateway.
    void remember(const Json& gateway);

    // The entry of `list` that was connected through last, else the first entry; null when
    // the list holds no gateway.
    Json pick(const Json& list) const;

  private:
    std::string path_;
    mutable std::mutex mu_;  // one write or read of the file at a time
};

}  // namespace quorlin
