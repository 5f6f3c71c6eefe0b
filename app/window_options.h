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
    // Alpha 1 on the 0..255 scale, nearly transparent as given; a shell whose first frame must
    // be opaque paints the colour in full itself.
    Rgba background{15, 23, 42, 1};
};

}  // namespace quorlin
