/*
 * Supplies Linux tests with a protector keyed by secret.key in the caller's folder, and with the
 * system HTTP client.
 */
#include "tests/fakes/test_secrets.h"

namespace quorlin::test {

std::unique_ptr<SecretProtector> makeTestSecretProtector(const std::string& folder) {
    return makeKeyFileProtector(folder + "/secret.key");
}

}  // namespace quorlin::test

#include "platform/http.h"
#include "tests/fakes/test_app.h"

namespace quorlin::test {

HttpClient* testHttpClient() {
    return &systemHttpClient();
}

}  // namespace quorlin::test
