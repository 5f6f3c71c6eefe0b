#pragma once
// URL query components as the control server reads them.

#include <string>
#include <string_view>

namespace quorlin {

// Space as "+", ASCII letters, digits and "-", "_", ".", "~" as they are, every other byte as
// "%" and two upper-case hexadecimal digits.
std::string escapeQueryComponent(std::string_view text);

}  // namespace quorlin
