#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/data_protection.h"

namespace quorlin {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::string defaultKeyFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : ".") + "/.config";
    }
    return base + "/quorlin/secret.key";
}

Error systemError(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

Result<void> makeFolders(const std::string& file) {
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos) {
        std::string dir = file.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return systemError("mkdir " + dir);
    }
    return {};
}

// The key is taken only from a regular file (not a link) that this user owns and nobody else
// may read or write: a key that others could read protects nothing, and one that is not ours
// may be someone else's. Such a file counts as no usable key and is never replaced, so that
// it stays for the user to look at. `missing` tells an absent file from an unusable one.
Result<std::string> readKey(const std::string& file, bool& missing) {
    missing = false;
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return systemError("open " + file);
    }
    struct stat info {};
    bool trusted = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                   (info.st_mode & 077) == 0;
    std::string key(kKeySize + 1, '\0');
    ssize_t n = trusted ? read(fd, key.data(), key.size()) : -1;
    close(fd);
    if (!trusted)
        return Error("key file " + file + " is not a private file of this user");
    if (n != static_cast<ssize_t>(kKeySize))
        return Error("key file " + file + " is damaged");
    key.resize(kKeySize);
    return key;
}

Result<std::string> randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        return Error("no random bytes");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

// Writes a fresh key under a temporary name nobody can guess and links it into place, so that
// two processes starting together agree on one key and nobody ever reads a half-written file.
// An existing key file is never written to.
Result<void> createKey(const std::string& file) {
    if (auto made = makeFolders(file); !made)
        return made;
    unsigned char key[kKeySize];
    if (RAND_bytes(key, sizeof key) != 1)
        return Error("no random bytes for the key");
    auto suffix = randomHex(12);
    if (!suffix)
        return suffix.error();
    std::string temp = file + ".new-" + *suffix;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError("create " + temp);
    bool written =
        fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key);
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (written && link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
        written = false;
    unlink(temp.c_str());
    if (!written)
        return systemError("write " + file);
    return {};
}

class KeyFileProtector final : public SecretProtector {
  public:
    explicit KeyFileProtector(std::string keyFile) : keyFile_(std::move(keyFile)) {}

    Result<std::string> protect(const std::string& plain) override {
        auto key = key_(true);
        if (!key)
            return key.error();
        std::string out(kNonceSize + plain.size() + kTagSize, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(out.data());
        if (RAND_bytes(bytes, kNonceSize) != 1)
            return Error("no random bytes for the nonce");
        if (!crypt(true, *key, bytes, reinterpret_cast<const unsigned char*>(plain.data()),
                   plain.size(), bytes + kNonceSize, bytes + kNonceSize + plain.size())) {
            return Error("encryption failed");
        }
        return out;
    }

    Result<std::string> unprotect(const std::string& sealed) override {
        if (sealed.size() < kNonceSize + kTagSize)
            return Error("protected value too short");
        auto key = key_(false);
        if (!key)
            return key.error();
        const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
        size_t length = sealed.size() - kNonceSize - kTagSize;
        std::string plain(length, '\0');
        auto* tag = const_cast<unsigned char*>(bytes + kNonceSize + length);
        if (!crypt(false, *key, bytes, bytes + kNonceSize, length,
                   reinterpret_cast<unsigned char*>(plain.data()), tag)) {
            return Error("protected value does not open with this user's key");
        }
        return plain;
    }

  private:
    Result<std::string> key_(bool createIfMissing) {
        std::lock_guard lock(mu_);
        bool missing = false;
        auto key = readKey(keyFile_, missing);
        if (key || !createIfMissing || !missing)
            return key;
        if (auto created = createKey(keyFile_); !created)
            return created.error();
        return readKey(keyFile_, missing);
    }

    // One AES-256-GCM pass; on encryption `tag` receives the tag, on decryption it is checked.
    static bool crypt(bool encrypt, const std::string& key, const unsigned char* nonce,
                      const unsigned char* in, size_t length, unsigned char* out,
                      unsigned char* tag) {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
        if (!ctx)
            return false;
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        int n = 0;
        if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, nonce, encrypt ? 1 : 0) !=
            1)
            return false;
        if (length > 0 && EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(length)) != 1)
            return false;
        if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1)
            return false;
        unsigned char rest[16];
        if (EVP_CipherFinal_ex(ctx.get(), rest, &n) != 1)
            return false;
        return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    }

    std::string keyFile_;
    std::mutex mu_;  // serialises key creation within the process
};

}  // namespace

std::unique_ptr<SecretProtector> makeKeyFileProtector(std::string keyFile) {
    return std::make_unique<KeyFileProtector>(std::move(keyFile));
}

SecretProtector& userSecretProtector() {
    static KeyFileProtector protector(defaultKeyFile());
    return protector;
}

}  // namespace quorlin
