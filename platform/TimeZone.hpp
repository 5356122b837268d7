// The local time zone as offsets from UTC, in the sign convention of a bias (UTC = local + bias).
#pragma once

#include <ctime>
#include <optional>

namespace Quolen::Platform {

struct TimeZoneBias {
    long biasMinutes = 0;         ///< UTC minus standard local time, e.g. 180 for UTC-03:00
    long daylightBiasMinutes = 0; ///< added to the bias while daylight saving is on, e.g. -60; 0 without it
    bool daylightNow = false;     ///< whether daylight saving is on at this moment

    /// UTC minus local time at this moment: the bias, plus the daylight bias while it is on.
    long biasInForceMinutes() const { return biasMinutes + (daylightNow ? daylightBiasMinutes : 0); }
};

/// @return the zone of the C library's local time (TZ or /etc/localtime) now, or the override.
TimeZoneBias currentTimeZoneBias();

/// @return the zone of the C library's local time as it stands at the moment when (no override).
/// Its biasInForceMinutes is always UTC minus the local time of that moment.
TimeZoneBias timeZoneBiasAt(std::time_t when);

/// Replaces what currentTimeZoneBias returns (tests); std::nullopt restores the real zone.
void overrideTimeZoneBias(std::optional<TimeZoneBias> bias);

} // namespace Quolen::Platform
