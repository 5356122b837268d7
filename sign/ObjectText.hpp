// Object identifiers as text. Only .cpp files of the signing library include this header: it pulls in OpenSSL.
#pragma once

#include <openssl/asn1.h>

#include <string>

namespace quolen::sign {

/// OpenSSL's long name of object where it knows one, else its dotted numbers;
/// with dotted true always the dotted numbers. Any length. Empty when OpenSSL
/// cannot render it.
std::string objectText(const ASN1_OBJECT* object, bool dotted = false);

} // namespace quolen::sign
