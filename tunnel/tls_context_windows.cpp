#include <windows.h>
// wincrypt.h needs the types of windows.h.
#include <wincrypt.h>
// OpenSSL's headers come after wincrypt.h: they take back the names it defines as macros.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "platform/win32_text.h"
#include "tunnel/tls_session.h"

namespace quorlin::tunnel {
namespace {

// Every certificate in the system store named "ROOT" joins the context's store. The current
// user's view of that store takes in the machine's roots as well.
void addSystemRoots(X509_STORE* store) {
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr)
        return;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (parsed != nullptr) {
            X509_STORE_add_cert(store, parsed);
            X509_free(parsed);
        }
    }
    CertCloseStore(roots, 0);
}

std::string environmentPath(const char* variable) {
    std::wstring name = toWide(variable);
    DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return toUtf8(value);
}

}  // namespace

ssl_ctx_st* newSystemTrustContext() {
    // OpenSSL's built-in folder names a folder of the machine that built it, which on Windows
    // any user may create, so neither its configuration file nor its default certificate
    // paths are ever read here.
    static const bool initialised = OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    if (!initialised)
        return nullptr;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return nullptr;
    addSystemRoots(SSL_CTX_get_cert_store(context));
    // SSL_CERT_FILE and SSL_CERT_DIR add to the system's roots, as they do for OpenSSL on
    // other systems.
    if (std::string file = environmentPath(X509_get_default_cert_file_env()); !file.empty())
        SSL_CTX_load_verify_file(context, file.c_str());
    if (std::string dir = environmentPath(X509_get_default_cert_dir_env()); !dir.empty())
        SSL_CTX_load_verify_dir(context, dir.c_str());
    ERR_clear_error();  // a variable naming nothing readable adds nothing
    return context;
}

}  // namespace quorlin::tunnel
