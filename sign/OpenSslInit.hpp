// One-time OpenSSL set-up of the signing library, safe when threads race to it.
#pragma once

namespace quolen::sign {

/**
 * Loads the error texts, the ciphers and digests and the built-in configuration
 * modules, once per process (also when several threads arrive together).
 * @throws InitException when OpenSSL cannot be initialised.
 */
void initOpenSsl();

/// Loads OpenSSL's error texts once per process; repositories and certificates call it.
void loadOpenSslErrorStrings();

} // namespace quolen::sign
