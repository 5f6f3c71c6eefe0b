#include "app/latency_figures.h"

#include <charconv>

#include "app/latency.h"

namespace quorlin {
namespace {

std::optional<ProbeTarget> targetOf(const Json& gateway) {
    if (!gateway.is_object())
        return std::nullopt;
    auto host = gateway.find("public_ip");
    auto port = gateway.find("listen_port");
    if (host == gateway.end() || !host->is_string() || port == gateway.end())
        return std::nullopt;
    int number = 0;
    if (port->is_number_integer()) {
        auto value = port->get<int64_t>();
        if (value < 1 || value > 65535)
            return std::nullopt;
        number = static_cast<int>(value);
    } else if (port->is_string()) {
        const auto& text = port->get_ref<const std::string&>();
        auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (failed != std::errc() || end != text.data() + text.size() || number < 1 ||
            number > 65535)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return ProbeTarget{host->get<std::string>(), number};
}

int64_t wholeMilliseconds(std::chrono::microseconds figure) {
    return std::chrono::round<std::chrono::milliseconds>(figure).count();
}

Json figureJson(std::optional<std::chrono::microseconds> latency) {
    Json out = Json::object();
    out["latency_ms"] = latency ? Json(wholeMilliseconds(*latency)) : Json(nullptr);
    out["text"] = latencyText(latency);
    out["grade"] = latencyGradeKey(gradeLatency(latency));
    return out;
}

}  // namespace

std::vector<ProbeTarget> probeTargetsOf(const Json& gateways) {
    std::vector<ProbeTarget> targets;
    if (!gateways.is_array())
        return targets;
    for (const auto& gateway : gateways) {
        if (auto target = targetOf(gateway))
            targets.push_back(*target);
    }
    return targets;
}

Json latencyFigures(const std::optional<tunnel::RoundTrip>& channel, const Json& gateways,
                    const GatewayProbe& probe) {
    Json out = Json::object();
    if (channel) {
        out["channel"] = Json{{"smoothed_ms", wholeMilliseconds(channel->smoothed)},
                              {"last_ms", wholeMilliseconds(channel->last)},
                              {"text", latencyText(channel->smoothed)},
                              {"grade", latencyGradeKey(gradeLatency(channel->smoothed))}};
    } else {
        out["channel"] = nullptr;
    }
    Json list = Json::array();
    if (gateways.is_array()) {
        for (const auto& gateway : gateways) {
            if (!gateway.is_object())
                continue;
            auto target = targetOf(gateway);
            ProbeFigure figure = target ? probe.figure(*target) : ProbeFigure{};
            Json entry = Json::object();
            entry["id"] = gateway.value("id", Json(nullptr));
            entry["public_ip"] = gateway.value("public_ip", Json(""));
            entry["listen_port"] = gateway.value("listen_port", Json(nullptr));
            entry.update(figureJson(figure.latency));
            entry["probed"] = figure.probed;
            list.push_back(std::move(entry));
        }
    }
    out["gateways"] = std::move(list);
    return out;
}

}  // namespace quorlin
