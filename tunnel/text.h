#pragma once
// Small text rules of the engine.

#include <string>

namespace quorlin::tunnel {

std::string trimSpace(const std::string& text);

}  // namespace quorlin::tunnel
