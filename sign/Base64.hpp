// The signing library's own base64 (standard alphabet, "=" padding, no line breaks).
#pragma once

#include "sign/Bytes.hpp"

#include <string>

namespace quolen::sign {

/// Encodes bytes; the text is padded with "=" to a multiple of four characters.
std::string toBase64(Bytes bytes);

/**
 * Decodes a base64 text. Every "=" (wherever it stands) counts as padding: it
 * decodes as "A" and removes one byte from the end.
 * @throws SignBaseException for a character outside the alphabet (line breaks included).
 */
Bytes fromBase64(std::string text);

} // namespace quolen::sign
