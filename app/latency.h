#pragma once
// Latency figures as the user sees them: a grade on the colour scale of the gateway badges and
// the text in the badge. Good below 60 ms, fair from 60 ms to below 150 ms, poor from 150 ms;
// a gateway that could not be measured shows "—".

#include <chrono>
#include <optional>
#include <string>

namespace quorlin {

inline constexpr std::chrono::milliseconds kGoodLatencyBelow{60};
inline constexpr std::chrono::milliseconds kFairLatencyBelow{150};
inline constexpr const char* kUnmeasuredLatencyText = "—";

enum class LatencyGrade { Unmeasured, Good, Fair, Poor };

// Empty means not measured (never, or the last try failed).
LatencyGrade gradeLatency(std::optional<std::chrono::microseconds> latency);

// "good", "fair", "poor" or "unmeasured": the key the page picks its colour by.
const char* latencyGradeKey(LatencyGrade grade);

// Whole milliseconds, rounded to nearest, "12 ms"; "—" when not measured.
std::string latencyText(std::optional<std::chrono::microseconds> latency);

}  // namespace quorlin
