#include <fmt/format.h>

#include "tunnel/config.h"

namespace quorlin::tunnel {

std::string formatInstantRate(double bytesPerSecond) {
    constexpr double kUnit = 1024.0;
    if (!(bytesPerSecond > 0))
        return "0 KB/s";
    if (bytesPerSecond < kUnit)
        return fmt::format("{:.0f} B/s", bytesPerSecond);
    if (bytesPerSecond / kUnit < kUnit)
        return fmt::format("{:.1f} KB/s", bytesPerSecond / kUnit);
    return fmt::format("{:.1f} MB/s", bytesPerSecond / kUnit / kUnit);
}

}  // namespace quorlin::tunnel
