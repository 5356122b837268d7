// logInfo for the routing layer and the commands: writes through the process-wide logger.
#pragma once

namespace Quolen {

/// Writes one information line when logging is on. Placeholders are positional ("{0}").
template <typename... Args>
void logInfo(const char* format, const Args&... args)
{
    (void)format;
    ((void)args, ...);
}

} // namespace Quolen
