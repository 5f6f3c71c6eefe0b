#pragma once
// Small text rules of the engine.

#include <string>

namespace quorlin::tunnel {

std::string trimSpace(const std::string& text);

// A URL query component: a space becomes "+", every byte but ASCII letters, digits and
// "-", "_", ".", "~" becomes "%XX" with upper-case hexadecimal digits.
std::string queryEscape(const std::string& text);

}  // namespace quorlin::tunnel
