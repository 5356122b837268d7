// Parsing JSON whose string values run to megabytes (a signed document in a request) without
// handing those bytes to the JSON library's character-by-character string decoder.
#pragma once

#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Quolen::Tools {

/// Shorter string values cost the reader little; a stand-in is about 40 bytes.
constexpr std::size_t defaultLongStringBytes = 4096;

/// @return a token of 32 random hexadecimal digits, new at each call, that no text a page sends
///         can hold by chance: the stand-ins of long strings, read or written, are made of it.
/// @throws std::exception when the system has no randomness to give.
std::string standInToken();

/// Parses @p text with @p reader (one that takes no single-quoted strings) as the reader would, but sets long string values that hold no
/// escape aside first: the reader sees a short stand-in for each, and each stand-in found in the
/// result is then replaced by the bytes between the value's quotes. This gives the reader's own
/// document (the reader takes those bytes as they are), at the cost of one copy of them.
/// @return true with @p document filled when the text has such a value and the reader accepts
///         the text; false when it has none or the reader refuses or raises (parse the text itself
///         then, so that errors read as the reader reports them).
/// @p longStringBytes is the length from which a value is set aside; tests lower it so that short
/// texts exercise the same path.
bool parseSettingLongStringsAside(Json::CharReader& reader, std::string_view text, Json::Value& document,
                                  std::size_t longStringBytes = defaultLongStringBytes);

/// @return true when @p text has a long string value and @p reader accepts it, judged as
///         parseSettingLongStringsAside reads it but without putting the long strings back into
///         a document (a check of an answer of megabytes costs no copy of it); false when it has
///         none or the reader refuses it (check the text itself then).
bool acceptedSettingLongStringsAside(Json::CharReader& reader, std::string_view text);

} // namespace Quolen::Tools
