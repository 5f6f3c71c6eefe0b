#pragma once
// The adapter step of bring-up: a new adapter of that name, else the existing one.

#include <string>

#include "tunnel/driver.h"

namespace quorlin::tunnel {

// Fails with the user's message, the driver's reason after it, when neither works.
Result<AdapterHandle> createOrOpenAdapter(Driver& driver, const std::string& name);

}  // namespace quorlin::tunnel
