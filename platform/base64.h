#pragma once
// Base64 (standard alphabet, with padding, no line breaks) for small binary values kept in
// text files.

#include <string>

#include "platform/result.h"

namespace quorlin {

std::string base64Encode(const std::string& bytes);

// The bytes back; an error when `text` is not Base64.
Result<std::string> base64Decode(const std::string& text);

}  // namespace quorlin
