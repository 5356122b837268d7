// The thread's last operating-system error and its English text, for messages that name a failure.
#pragma once

#include <string>

namespace Quolen::Platform {

/// Records the error code of the failure the calling thread just saw (an errno value).
void setLastError(int code);

/// As setLastError, for a code of a library with its own codes and texts (the certificate
/// store's are negative): errorText gives text for that code from now on.
void setLastError(int code, const std::string& text);

/// @return the calling thread's last recorded error code; 0 when none.
int lastError();

/// @return the English text of an error code (independent of the process locale): the text
/// recorded for it, else the C library's.
std::string errorText(int code);

} // namespace Quolen::Platform
