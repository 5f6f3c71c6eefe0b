#include "app/diagnostics.h"

#include <algorithm>

#include "platform/query_escape.h"

namespace quorlin {
namespace {

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Replaces what follows each `marker` up to the end of its value by kRedactedText.
void redactAfter(std::string& text, const std::string& marker, const char* valueEnds) {
    const std::string redacted = kRedactedText;
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + marker.size() + redacted.size())) {
        size_t from = at + marker.size();
        size_t to = text.find_first_of(valueEnds, from);
        text.replace(from, (to == std::string::npos ? text.size() : to) - from, redacted);
    }
}

std::string settingsText(const ClientLocalConfig& settings) {
    Json record = encodeResult(settings);
    record.erase("saved_password");
    std::string text = record.dump(2, ' ', false, Json::error_handler_t::replace);
    text += "\n记住的密码: ";
    text += settings.savedPassword.empty() ? "无" : "已移除";
    return text;
}

void section(std::string& out, const char* heading, const std::string& body) {
    out.append("== ").append(heading).append(" ==\n").append(body);
    if (!body.empty() && body.back() != '\n')
        out.push_back('\n');
    out.push_back('\n');
}

std::string joinedLines(const std::vector<std::string>& lines, const char* whenEmpty) {
    if (lines.empty())
        return whenEmpty;
    std::string text;
    for (const auto& line : lines)
        text.append(line).push_back('\n');
    return text;
}

std::string logText(const std::vector<LogEntry>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries)
        lines.push_back(logTimeText(entry.time) + " " + entry.line);
    return joinedLines(lines, "(无)");
}

}  // namespace

std::string redactSecrets(std::string text, const std::vector<std::string>& secrets) {
    std::vector<std::string> forms;
    for (const auto& secret : secrets) {
        if (secret.empty())
            continue;
        forms.push_back(secret);
        forms.push_back(escapeQueryComponent(secret));
    }
    // Longer forms first, so that a secret inside another is not left half blotted.
    std::sort(forms.begin(), forms.end(),
              [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& form : forms)
        replaceAll(text, form, kRedactedText);
    redactAfter(text, "token=", "&# \t\r\n\"'");
    redactAfter(text, "secret=", "&# \t\r\n\"'");
    redactAfter(text, kProtectedPasswordMarker, " \t\r\n\"'");
    return text;
}

std::string diagnosticsText(const DiagnosticsState& state) {
    std::string out = "Quorlin 零信任安全客户端 诊断信息\n\n";
    section(out, "客户端版本", state.clientVersion);
    section(out, "操作系统", state.system);
    section(out, "本地配置 (已移除密码与令牌)", settingsText(state.settings));
    std::string session = std::string("已登录: ") + (state.signedIn ? "是" : "否") +
                          "\n隧道已连接: " + (state.connected ? "是" : "否") +
                          "\n会话令牌: " + (state.token.empty() ? "无" : "已移除");
    section(out, "会话", session);
    section(out, "虚拟网卡", state.adapterState.empty() ? "(无)" : state.adapterState);
    section(out, "隧道路由", joinedLines(state.routes, "(无)"));
    section(out, "最近日志", logText(state.logLines));
    std::vector<std::string> secrets = state.earlierSecrets;
    secrets.insert(secrets.end(),
                   {state.settings.savedPassword, state.storedPassword, state.token});
    return redactSecrets(std::move(out), secrets);
}

}  // namespace quorlin
