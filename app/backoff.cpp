/*
 * Computes a doubling wait held at a ceiling, less a random share drawn from a replaceable source.
 */
#include "app/backoff.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>

namespace quorlin {

Backoff::Backoff(BackoffPolicy policy, std::function<double()> random)
    : policy_(policy), random_(std::move(random)) {}

std::chrono::milliseconds Backoff::nominalBefore(int attempt) const {
    auto wait = policy_.first;
    // Doubling stops at the ceiling, so a large attempt cannot overflow. From 1000 ms, attempt 6
    // reaches 32000 and is cut to 30000.
    for (int n = 1; n < attempt && wait < policy_.ceiling; ++n)
        wait *= 2;
    return std::min(wait, policy_.ceiling);
}

std::chrono::milliseconds Backoff::delayBefore(int attempt) const {
    auto nominal = nominalBefore(attempt);
    // Without a source nothing is taken off. With jitter 0.2 and chance 0.5, 1000 ms becomes 900.
    double chance = random_ ? std::clamp(random_(), 0.0, 1.0) : 0.0;
    auto off = std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(nominal.count()) * policy_.jitter * chance));
    return nominal - off;
}

std::function<double()> systemJitterSource() {
    struct Source {
        std::mutex mu;
        std::mt19937_64 engine{std::random_device{}()};  // guarded by mu
        std::uniform_real_distribution<double> unit{0.0, 1.0};
    };
    // Shared because std::function must be copyable and a mutex is not.
    auto source = std::make_shared<Source>();
    return [source] {
        std::lock_guard lock(source->mu);
        return source->unit(source->engine);
    };
}

}  // namespace quorlin
