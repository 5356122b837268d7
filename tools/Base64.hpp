// Base64 with the standard alphabet and "=" padding, plus the two guards the request road uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quolen::Tools {

/// The 64 characters of the standard alphabet, in encoding order.
extern const std::string base64Alphabet;

/// @return the base64 text of count bytes (a multiple of 4 characters; empty for 0 bytes).
std::string encodeBase64(const unsigned char* bytes, std::size_t count);

/// Decodes from the start of the text up to the first "=" or non-alphabet character;
/// the rest is ignored and nothing is reported. A single left-over character gives nothing.
std::vector<unsigned char> decodeBase64(std::string_view text);

/// Decodes content that a page sends as base64, where a silent cut would sign or verify other
/// bytes than the page meant: line breaks (CR, LF) anywhere are skipped, "=" may only pad the
/// end, and a single left-over character counts as a cut.
/// @throws std::invalid_argument "Invalid character in base64 text" for any other character
/// (data after "=" included), "Truncated base64 text" for a cut.
std::vector<unsigned char> decodeBase64Content(std::string_view text);

/// @return (true, decoded bytes) when at least one byte decodes, else (false, the text).
/// A text counts as base64 exactly when it begins with two alphabet characters.
std::pair<bool, std::string> decodeIfBase64(std::string text);

/// decodeIfBase64 for a caller that keeps the text: @return the decoded bytes of a base64 text,
/// or nothing (and no copy) for any other.
std::optional<std::string> decodedIfBase64(std::string_view text);

/// @return (false, the text) when the whole text is well-formed base64, else (true, its encoding).
/// The empty text is not base64: it gives (true, "").
std::pair<bool, std::string> encodeUnlessBase64(std::string text);

/// @return whether the whole text is groups of 4 alphabet characters, the last one
/// possibly ending "=" or "==" (the empty text is not).
bool isBase64Text(std::string_view text);

} // namespace Quolen::Tools
