#include "app/latency.h"

namespace quorlin {

LatencyGrade gradeLatency(std::optional<std::chrono::microseconds> latency) {
    if (!latency)
        return LatencyGrade::Unmeasured;
    if (*latency < kGoodLatencyBelow)
        return LatencyGrade::Good;
    if (*latency < kFairLatencyBelow)
        return LatencyGrade::Fair;
    return LatencyGrade::Poor;
}

const char* latencyGradeKey(LatencyGrade grade) {
    switch (grade) {
        case LatencyGrade::Good:
            return "good";
        case LatencyGrade::Fair:
            return "fair";
        case LatencyGrade::Poor:
            return "poor";
        case LatencyGrade::Unmeasured:
            break;
    }
    return "unmeasured";
}

std::string latencyText(std::optional<std::chrono::microseconds> latency) {
    if (!latency)
        return kUnmeasuredLatencyText;
    auto ms = std::chrono::round<std::chrono::milliseconds>(*latency);
    return std::to_string(ms.count()) + " ms";
}

}  // namespace quorlin
