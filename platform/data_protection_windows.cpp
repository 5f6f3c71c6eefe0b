#include <windows.h>

#include <dpapi.h>

#include "platform/data_protection.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

DATA_BLOB blobOf(const std::string& bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// Takes the bytes out of a blob that the system allocated, and frees it.
std::string takeBlob(DATA_BLOB& blob) {
    std::string out(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return out;
}

// DPAPI in the current user's scope: only this user, on this machine, can open the bytes.
// No prompt is ever shown; the client may run without anyone to answer it.
class DpapiProtector final : public SecretProtector {
  public:
    Result<std::string> protect(const std::string& plain) override {
        DATA_BLOB in = blobOf(plain);
        DATA_BLOB out{};
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out)) {
            return Error("protect: " + windowsErrorText(GetLastError()));
        }
        return takeBlob(out);
    }

    Result<std::string> unprotect(const std::string& sealed) override {
        DATA_BLOB in = blobOf(sealed);
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out)) {
            return Error("unprotect: " + windowsErrorText(GetLastError()));
        }
        return takeBlob(out);
    }
};

}  // namespace

SecretProtector& userSecretProtector() {
    static DpapiProtector protector;
    return protector;
}

}  // namespace quorlin
