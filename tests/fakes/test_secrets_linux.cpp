#include "tests/fakes/test_secrets.h"

namespace quorlin::test {

std::unique_ptr<SecretProtector> makeTestSecretProtector(const std::string& folder) {
    return makeKeyFileProtector(folder + "/secret.key");
}

}  // namespace quorlin::test
