// Standard and daylight offsets from those of mid-January and mid-July of the year; which of them
// is in force from the offset of the moment itself.
#include "platform/TimeZone.hpp"

#include <algorithm>
#include <mutex>

namespace Quolen::Platform {

namespace {

std::mutex overrideMutex;
std::optional<TimeZoneBias> overridden;

long offsetMinutesOf(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff / 60;
}

long offsetMinutesAt(int year, int month)
{
    std::tm probe{};
    probe.tm_year = year;
    probe.tm_mon = month;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    return offsetMinutesOf(std::mktime(&probe));
}

} // namespace

TimeZoneBias currentTimeZoneBias()
{
    {
        const std::lock_guard<std::mutex> lock(overrideMutex);
        if (overridden) {
            return *overridden;
        }
    }
    return timeZoneBiasAt(std::time(nullptr));
}

TimeZoneBias timeZoneBiasAt(std::time_t when)
{
    tzset(); // TZ may have changed since the last call
    std::tm local{};
    localtime_r(&when, &local);
    const long now = local.tm_gmtoff / 60;
    const long january = offsetMinutesAt(local.tm_year, 0);
    const long july = offsetMinutesAt(local.tm_year, 6);
    const long standard = std::min(january, july);
    const long daylight = std::max(january, july);
    TimeZoneBias bias;
    bias.daylightBiasMinutes = -(daylight - standard);
    // Daylight time is whichever of the two offsets is the larger, whatever the zone data call
    // it: where they name the winter offset daylight time (a negative saving, as Irish time
    // does), tm_isdst says the opposite. What counts is the offset in force at the moment.
    bias.daylightNow = daylight != standard && now == daylight;
    // A zone whose offset changed for good within the year is in neither: its offset of the
    // moment stands as the bias.
    bias.biasMinutes = bias.daylightNow ? -standard : -now;
    return bias;
}

void overrideTimeZoneBias(std::optional<TimeZoneBias> bias)
{
    const std::lock_guard<std::mutex> lock(overrideMutex);
    overridden = bias;
}

} // namespace Quolen::Platform
