#pragma once
// The server's diagnostic lines, "[Quorlin DevServer] ...", filtered by the chosen verbosity.
// Nothing logged here carries a token, a password, a code or a query string.

#include <string_view>

#include "platform/log.h"

namespace quorlin::devserver {

enum class Verbosity { quiet, normal, verbose };

class ServerLog {
  public:
    explicit ServerLog(Verbosity level = Verbosity::normal) : level_(level) {}

    // Start-up, failures and admin actions: always written.
    void important(std::string_view text) const { logLine(kTag, text); }
    // Sign-ins, channels opening and closing: not with --quiet.
    void info(std::string_view text) const {
        if (level_ != Verbosity::quiet)
            logLine(kTag, text);
    }
    // Every request and every dropped packet: only with --verbose.
    void detail(std::string_view text) const {
        if (level_ == Verbosity::verbose)
            logLine(kTag, text);
    }

  private:
    static constexpr std::string_view kTag = "Quorlin DevServer";
    Verbosity level_;
};

}  // namespace quorlin::devserver
