// The pass-phrase callback for PEM reads that expect no encryption.
#pragma once

namespace quolen::sign {

/**
 * An OpenSSL pem_password_cb that refuses (returns -1). Every PEM read passes a
 * callback: without one OpenSSL asks for a pass phrase on the controlling
 * terminal, and a host started from a terminal would wait there for ever.
 */
int refusePemPassword(char* buffer, int size, int rwflag, void* argument);

} // namespace quolen::sign
