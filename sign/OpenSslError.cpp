// Turns OpenSSL's error queue into ArchiveException.
#include "sign/OpenSslError.hpp"

#include "sign/SignExceptions.hpp"

#include <openssl/err.h>

namespace quolen::sign {

void throwOpenSslError(bool failed, const char* functionName, const std::string& text)
{
    if (!failed) {
        return;
    }
    // The code is read before clearing because ERR_clear_error would discard it along with the
    // rest of the queue.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof(buffer));
        // An empty rendering falls through to the caller's text, just as an empty queue does.
        if (buffer[0] != '\0') {
            throw ArchiveException(buffer, functionName);
        }
    }
    throw ArchiveException(text, functionName);
}

} // namespace quolen::sign
