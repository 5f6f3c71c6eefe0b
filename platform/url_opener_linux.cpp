#include "platform/process.h"
#include "platform/url_opener.h"

namespace quorlin {
namespace {

class XdgUrlOpener final : public UrlOpener {
  public:
    Result<void> open(const std::string& url) override {
        return systemProcessRunner().start({"xdg-open", url});
    }
};

}  // namespace

UrlOpener& systemUrlOpener() {
    static XdgUrlOpener opener;
    return opener;
}

}  // namespace quorlin
