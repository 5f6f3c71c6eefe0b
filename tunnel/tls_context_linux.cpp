#include <openssl/ssl.h>

#include "tunnel/tls_session.h"

namespace quorlin::tunnel {

// OpenSSL's default paths are the system's store here (SSL_CERT_FILE and SSL_CERT_DIR may
// name others, as for every OpenSSL program).
ssl_ctx_st* newSystemTrustContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context != nullptr)
        SSL_CTX_set_default_verify_paths(context);
    return context;
}

}  // namespace quorlin::tunnel
