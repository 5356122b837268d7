// The local time zone as offsets from UTC, in the sign convention of a bias (UTC = local + bias).
#pragma once

#include <optional>

namespace Quolen::Platform {

struct TimeZoneBias {
    long biasMinutes = 0;         ///< UTC minus standard local time, e.g. 180 for UTC-03:00
    long daylightBiasMinutes = 0; ///< added to the bias while daylight saving is on, e.g. -60; 0 without it
    bool daylightNow = false;     ///< whether daylight saving is on at this moment
};

/// @return the zone of the C library's local time (TZ or /etc/localtime), or the override.
TimeZoneBias currentTimeZoneBias();

/// Replaces what currentTimeZoneBias returns (tests); std::nullopt restores the real zone.
void overrideTimeZoneBias(std::optional<TimeZoneBias> bias);

} // namespace Quolen::Platform
