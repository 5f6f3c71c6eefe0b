#pragma once
// The window the shell opens for the client.

#include <string>

#include "app/messages.h"

namespace quorlin {

struct Rgba {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;  // on the same 0..255 scale as the colours
};

struct WindowOptions {
    std::string title = kWindowTitle;
    int width = 430;  // logical pixels
    int height = 786;
    int minWidth = 390;
    int minHeight = 620;
    // The page's own background colour (--bg), opaque, so that nothing but that colour shows
    // before the page paints: no white or black frame first.
    Rgba background{11, 17, 32, 255};
};

}  // namespace quorlin
