// Object identifiers as text, of any length.
#include "sign/ObjectText.hpp"

#include <openssl/objects.h>

namespace quolen::sign {

std::string objectText(const ASN1_OBJECT* object, bool dotted)
{
    const int noName = dotted ? 1 : 0;
    char small[128];
    // OBJ_obj2txt returns the length of the whole text, not of what fit, so a value of 128 or more
    // means small holds a truncated copy.
    const int length = OBJ_obj2txt(small, sizeof(small), object, noName);
    if (length < 0) {
        return std::string();
    }
    if (static_cast<std::size_t>(length) < sizeof(small)) {
        return std::string(small, static_cast<std::size_t>(length));
    }
    // A 200-character text gets 201 bytes so OpenSSL's terminator fits; resize then cuts the
    // string back to 200.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(large.data(), static_cast<int>(large.size()), object, noName);
    large.resize(static_cast<std::size_t>(length));
    return large;
}

} // namespace quolen::sign
