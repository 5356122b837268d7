// Derives standard and daylight offsets from the offsets of mid-January and mid-July of this year.
#include "platform/TimeZone.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

namespace Quolen::Platform {

namespace {

std::mutex overrideMutex;
std::optional<TimeZoneBias> overridden;

long offsetMinutesAt(int year, int month, bool& isDst)
{
    std::tm probe{};
    probe.tm_year = year;
    probe.tm_mon = month;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    const std::time_t when = std::mktime(&probe);
    std::tm local{};
    localtime_r(&when, &local);
    isDst = local.tm_isdst > 0;
    return local.tm_gmtoff / 60;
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
    tzset(); // TZ may have changed since the last call
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    bool januaryDst = false;
    bool julyDst = false;
    const long january = offsetMinutesAt(local.tm_year, 0, januaryDst);
    const long july = offsetMinutesAt(local.tm_year, 6, julyDst);
    const long standard = std::min(january, july);
    const long daylight = std::max(january, july);
    TimeZoneBias bias;
    bias.biasMinutes = -standard;
    bias.daylightBiasMinutes = -(daylight - standard);
    bias.daylightNow = local.tm_isdst > 0;
    return bias;
}

void overrideTimeZoneBias(std::optional<TimeZoneBias> bias)
{
    const std::lock_guard<std::mutex> lock(overrideMutex);
    overridden = bias;
}

} // namespace Quolen::Platform
