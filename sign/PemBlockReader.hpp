// Reads one PEM block ("-----BEGIN ..." to "-----END ...") out of a text stream.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace quolen::sign {

/// Largest block accepted: an encrypted 16384-bit RSA key takes about 13 KiB.
constexpr std::size_t kMaxPemBlockSize = 64 * 1024;
/// Most bytes read while looking for a block, skipped lines included.
constexpr std::size_t kMaxPemScanSize = 1024 * 1024;

/// Reads lines (separated by "\n"; a "\r" before it stays) from the stream's
/// current position. Lines before the first "-----BEGIN" line are skipped; from
/// it on, lines are kept, each followed by "\n", up to and including the first
/// "-----END" line (OpenSSL 3's PEM reader needs the line break after it too).
/// The stream is left just after that line, so a second call reads the next block.
/// The end of the stream also ends the block: an incomplete block comes back
/// as it is and fails to parse in the caller; an empty text means no block.
/// Throws std::length_error when the block or the text scanned exceeds the limits above.
std::string readPemBlock(std::istream& in);

} // namespace quolen::sign
