// One-time OpenSSL set-up behind std::call_once.
#include "sign/OpenSslInit.hpp"

#include "sign/SignExceptions.hpp"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <mutex>

namespace quolen::sign {

// Memory functions stay OpenSSL's own: OpenSSL 3 refuses to replace them once
// anything has been allocated, which any other user of libcrypto may have done.
void initOpenSsl()
{
    static std::once_flag once;
    static bool succeeded = false;
    std::call_once(once, [] {
        succeeded = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS
                                            | OPENSSL_INIT_ADD_ALL_DIGESTS,
                                        nullptr)
            == 1;
        OPENSSL_load_builtin_modules();
    });
    if (!succeeded) {
        throw InitException("Cannot initialise OpenSSL");
    }
}

void loadOpenSslErrorStrings()
{
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); });
}

} // namespace quolen::sign
