#pragma once
// The latency figures the page shows in place of fixed badges, as one answer: the data
// channel's ping round trip while connected, and each listed gateway's probe figure.
//
//   {"channel": null | {"smoothed_ms": 12, "last_ms": 14, "text": "12 ms", "grade": "good"},
//    "gateways": [{"id": 1, "public_ip": "...", "listen_port": 443, "latency_ms": 8 | null,
//                  "text": "8 ms" | "—", "grade": "good" | ... | "unmeasured",
//                  "probed": true}, ...]}

#include <optional>
#include <vector>

#include "app/gateway_probe.h"
#include "app/json.h"
#include "tunnel/round_trip.h"

namespace quorlin {

// The probe targets of a gateway list: each entry's `public_ip` and `listen_port` (a number, or
// digits in a text); entries without them are skipped.
std::vector<ProbeTarget> probeTargetsOf(const Json& gateways);

// `gateways` in its order; entries that are not objects are skipped.
Json latencyFigures(const std::optional<tunnel::RoundTrip>& channel, const Json& gateways,
                    const GatewayProbe& probe);

}  // namespace quorlin
