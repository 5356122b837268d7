// The one place that turns OpenSSL's per-thread error queue into the library's exception.
#pragma once

#include <string>

namespace quolen::sign {

/**
 * Does nothing when failed is false. Otherwise takes the earliest error of
 * OpenSSL's error queue of this thread (and clears the rest, so no stale entry
 * reaches a later failure) and throws ArchiveException with OpenSSL's one-line
 * text of it, or with text when the queue held nothing; functionName follows in
 * parentheses when not empty.
 * @throws ArchiveException when failed is true.
 */
void throwOpenSslError(bool failed, const char* functionName, const std::string& text = std::string());

} // namespace quolen::sign
