#include "tests/fakes/test_secrets.h"

namespace quorlin::test {
namespace {

// Forwards to the process-wide DPAPI protector, which the caller does not own.
class UserProtector final : public SecretProtector {
  public:
    Result<std::string> protect(const std::string& plain) override {
        return userSecretProtector().protect(plain);
    }
    Result<std::string> unprotect(const std::string& sealed) override {
        return userSecretProtector().unprotect(sealed);
    }
};

}  // namespace

std::unique_ptr<SecretProtector> makeTestSecretProtector(const std::string&) {
    return std::make_unique<UserProtector>();
}

}  // namespace quorlin::test

#include "tests/fakes/test_app.h"

namespace quorlin::test {

HttpClient* testHttpClient() {
    return &systemHttpClient();
}

}  // namespace quorlin::test
