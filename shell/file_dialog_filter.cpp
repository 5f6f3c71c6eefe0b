#include "shell/file_dialog_filter.h"

#include <string_view>

namespace quorlin {
namespace {

std::string_view uptoNul(const std::string& text) {
    return std::string_view(text).substr(0, text.find('\0'));
}

}  // namespace

std::string openFileFilterList(const std::vector<FileFilter>& filters) {
    std::string list;
    for (const auto& filter : filters) {
        std::string_view pattern = uptoNul(filter.pattern);
        if (pattern.empty())
            continue;
        std::string_view name = uptoNul(filter.displayName);
        list.append(name.empty() ? pattern : name);
        list.push_back('\0');
        list.append(pattern);
        list.push_back('\0');
    }
    if (!list.empty())
        list.push_back('\0');
    return list;
}

}  // namespace quorlin
