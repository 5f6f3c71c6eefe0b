/*
 * Derives transfer rates from running byte totals by comparing them with the totals and time of
 * the previous sample. The counters are atomic; the sample state is held under a lock.
 */
#include "tunnel/traffic_meter.h"

#include <algorithm>

namespace quorlin::tunnel {
namespace {

std::string rateOf(int64_t bytes, double seconds) {
    return formatInstantRate(static_cast<double>(std::max<int64_t>(bytes, 0)) / seconds);
}

}  // namespace

TrafficMeter::TrafficMeter(Clock& clock, std::chrono::milliseconds window)
    : clock_(clock), window_(window), startTime_(clock.now()) {}

Stats TrafficMeter::stats() {
    std::lock_guard lock(mu_);
    Clock::time_point now = clock_.now();
    int64_t rx = rxBytes_.load();
    int64_t tx = txBytes_.load();
    // The first call measures from construction, when both totals were zero.
    if (!lastSampleTime_) {
        lastSampleTime_ = startTime_;
        lastRxBytes_ = 0;
        lastTxBytes_ = 0;
        lastRxRate_ = formatInstantRate(0);
        lastTxRate_ = formatInstantRate(0);
    }
    double elapsed = std::chrono::duration<double>(now - *lastSampleTime_).count();
    double window = std::chrono::duration<double>(window_).count();
    // With an 800 ms window, a call after 300 ms repeats the old rates; one after 1000 ms with
    // 500000 new bytes samples 500000 per second. The zero test protects the division.
    if (elapsed >= window && elapsed > 0) {
        lastRxRate_ = rateOf(rx - lastRxBytes_, elapsed);
        lastTxRate_ = rateOf(tx - lastTxBytes_, elapsed);
        lastSampleTime_ = now;
        lastRxBytes_ = rx;
        lastTxBytes_ = tx;
    }
    Stats figures;
    figures.rxBytes = rx;
    figures.txBytes = tx;
    figures.rxRate = lastRxRate_;
    figures.txRate = lastTxRate_;
    figures.updatedAt = std::chrono::system_clock::now();
    return figures;
}

}  // namespace quorlin::tunnel
