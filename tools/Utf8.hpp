// Conversions between the system code page (UTF-8 on this platform), UTF-8 and wide text.
#pragma once

#include <string>

namespace Quolen::Tools {

/// The system code page is UTF-8 here, so this validates: invalid sequences are dropped,
/// everything else passes unchanged (valid text the caller moves in comes back without a
/// copy). Never raises.
std::string toUtf8(std::string systemText);

/// The reverse of toUtf8; the same validation.
std::string fromUtf8(std::string utf8Text);

/// @return whether the text is well-formed UTF-8 from its first byte to its last.
bool isValidUtf8(const std::string& text);

/// What a peer that takes UTF-8 only (a browser, a WebSocket text frame) can read: each byte that
/// belongs to no well-formed sequence becomes U+FFFD; the rest stays. Well-formed text comes
/// back as it is, without a copy.
std::string withStrayBytesReplaced(std::string text);

/// Bytes of unknown encoding as text that loses none of them: valid UTF-8 stays as it is; any
/// other text becomes each byte as the character of the same value (U+0000 to U+00FF), in UTF-8.
std::string bytesAsUtf8Text(std::string bytes);

/// wchar_t holds UTF-32 here. @return the UTF-8 text, or the empty text when a
/// character is no Unicode scalar value.
/// @throws std::length_error for more than 2,147,483,647 characters.
std::string wideToUtf8(const std::wstring& wide);

/// @return the wide (UTF-32) text of a UTF-8 text; invalid sequences are dropped.
std::wstring utf8ToWide(const std::string& utf8Text);

} // namespace Quolen::Tools
