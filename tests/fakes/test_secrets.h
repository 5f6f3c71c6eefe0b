#pragma once
// The secret protector that tests give an App: the system's own kind of protection, kept
// apart from the user's real secrets where the system allows it.

#include <memory>
#include <string>

#include "platform/data_protection.h"

namespace quorlin::test {

// Linux: a key file inside `folder`. Windows: DPAPI of the user running the tests (it has no
// key of ours to keep apart; `folder` is unused).
std::unique_ptr<SecretProtector> makeTestSecretProtector(const std::string& folder);

}  // namespace quorlin::test
