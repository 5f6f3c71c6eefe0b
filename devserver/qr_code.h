#pragma once
// QR codes for authenticator enrolment, as an SVG image inside a data URL that a page can use as
// an image source.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorlin::devserver {

// "data:image/svg+xml;base64,..." showing `text` as a QR code with a four-module quiet zone.
Result<std::string> qrCodeDataUrl(std::string_view text);

// Standard base64 with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace quorlin::devserver
