#include <cstdio>

#include "tunnel/config.h"

namespace quorlin::tunnel {
namespace {

std::string withUnit(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string formatInstantRate(double bytesPerSecond) {
    constexpr double kUnit = 1024.0;
    if (!(bytesPerSecond > 0))
        return "0 KB/s";
    if (bytesPerSecond < kUnit)
        return withUnit("%.0f B/s", bytesPerSecond);
    if (bytesPerSecond / kUnit < kUnit)
        return withUnit("%.1f KB/s", bytesPerSecond / kUnit);
    return withUnit("%.1f MB/s", bytesPerSecond / kUnit / kUnit);
}

}  // namespace quorlin::tunnel
