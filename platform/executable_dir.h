#pragma once
// The folder of the running program's executable.

#include <optional>
#include <string>

namespace quorlin {

// The folder, in the system's narrow encoding, or nothing when it cannot be told.
std::optional<std::string> executableDirectory();

}  // namespace quorlin
