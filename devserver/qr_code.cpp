/*
 * Draws a text as a QR code in SVG and returns the image as a base64 data URL, with each dark
 * module a unit square of one black path on a white ground.
 */
#include "devserver/qr_code.h"

#include <openssl/evp.h>
#include <qrencode.h>

#include <memory>
#include <vector>

namespace quorlin::devserver {
namespace {

constexpr int kQuietZone = 4;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string base64Encode(std::string_view bytes) {
    // Each started group of three bytes takes four characters, and one more byte holds the NUL
    // that EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9. The returned count leaves that NUL
    // out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

Result<std::string> qrCodeDataUrl(std::string_view text) {
    // The library reads up to a NUL, which a string_view need not have, so the text is copied
    // first.
    std::string input(text);
    std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code)
        return Error("the QR code could not be built for a text of this length");
    int width = code->width;
    int size = width + 2 * kQuietZone;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    svg.append(std::to_string(size)).append(" ").append(std::to_string(size));
    svg.append("\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" ");
    svg.append("fill=\"#fff\"/><path fill=\"#000\" d=\"");
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lowest bit of each module byte says whether the module is dark.
            if (code->data[y * width + x] & 1) {
                // Coordinates are shifted by the quiet zone: the module at column 0, row 0 is
                // written as "M4 4h1v1h-1z".
                svg.append("M").append(std::to_string(x + kQuietZone)).append(" ");
                svg.append(std::to_string(y + kQuietZone)).append("h1v1h-1z");
            }
        }
    }
    svg += "\"/></svg>";
    return "data:image/svg+xml;base64," + base64Encode(svg);
}

}  // namespace quorlin::devserver
