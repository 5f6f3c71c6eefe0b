#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace quorlin::test {

class FakeUrlOpener final : public UrlOpener {
  public:
    std::optional<std::string> failure;  // set: every open fails with this text
    std::vector<std::string> opened;

    Result<void> open(const std::string& url) override {
        if (failure)
            return Error(*failure);
        opened.push_back(url);
        return {};
    }
};

}  // namespace quorlin::test
