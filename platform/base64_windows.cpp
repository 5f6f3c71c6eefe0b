#include <windows.h>

#include <wincrypt.h>

#include "platform/base64.h"
#include "platform/win32_text.h"

namespace quorlin {

std::string base64Encode(const std::string& bytes) {
    if (bytes.empty())
        return "";
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    auto length = static_cast<DWORD>(bytes.size());
    constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(data, length, kFlags, nullptr, &size))
        return "";
    std::string out(size, '\0');
    if (!CryptBinaryToStringA(data, length, kFlags, out.data(), &size))
        return "";
    out.resize(size);  // the second call counts without the terminating NUL
    return out;
}

Result<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0)
        return Error("bad Base64 length");
    if (text.empty())
        return std::string();
    // The system decoder skips white space; a value stored by this program has none.
    if (text.find_first_of(" \t\r\n") != std::string::npos)
        return Error("bad Base64 text");
    auto length = static_cast<DWORD>(text.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr)) {
        return Error("bad Base64 text");
    }
    std::string out(size, '\0');
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr)) {
        return Error("bad Base64 text");
    }
    out.resize(size);
    return out;
}

}  // namespace quorlin
