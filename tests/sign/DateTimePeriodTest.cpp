// Validity periods: the two certificate time formats and formatting.
#include "sign/DateTimePeriod.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace quolen::sign;

namespace {
const std::string generalized = "%Y%m%d%H%M%SZ";
const std::string utc = "%y%m%d%H%M%SZ";
} // namespace

TEST(DateTimePeriod, generalizedAndUtcTimeOfTheSameInstantAreEqual)
{
    const DateTimePeriod period("20240101000000Z", generalized, "240101000000Z", utc);
    EXPECT_EQ(period.begin(), period.end());
    EXPECT_EQ(period.formatBegin("%d/%m/%Y"), "01/01/2024");
    EXPECT_EQ(period.formatEnd("%d/%m/%Y"), "01/01/2024");
}

TEST(DateTimePeriod, utcTimeYearsFollowTheFiftyRule)
{
    const std::pair<const char*, const char*> cases[] = {
        {"990101000000Z", "1999-01-01 00:00:00"}, {"500101000000Z", "1950-01-01 00:00:00"},
        {"491231235959Z", "2049-12-31 23:59:59"}, {"000229120000Z", "2000-02-29 12:00:00"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(formatTime(parseTime(text, utc), "%Y-%m-%d %H:%M:%S"), expected) << text;
    }
    // Four-digit years are never moved.
    EXPECT_EQ(formatTime(parseTime("20500101000000Z", generalized), "%d/%m/%Y"), "01/01/2050");
    EXPECT_EQ(DateTimePeriod("20240101000000Z", generalized, "20240101123456Z", generalized)
                  .formatEnd("%Y-%m-%d %H:%M:%S%F%Q"),
              "2024-01-01 12:34:56");
}

TEST(DateTimePeriod, textsThatDoNotFitGiveNotADateTime)
{
    const std::pair<const char*, const std::string*> cases[] = {
        {"garbage", &utc},
        {"", &generalized},
        {"991301000000Z", &utc},     // month 13
        {"20230229000000Z", &generalized}, // no 29 February in 2023
    };
    for (const auto& [text, format] : cases) {
        EXPECT_TRUE(parseTime(text, *format).is_not_a_date_time()) << text;
    }
    EXPECT_EQ(DateTimePeriod("x", utc, "20240101000000Z", generalized).formatBegin("%d/%m/%Y"), "not-a-date-time");
}

TEST(DateTimePeriod, defaultPeriodIsNowInLocalTime)
{
    const auto before = boost::posix_time::second_clock::local_time();
    const DateTimePeriod period;
    const auto after = boost::posix_time::second_clock::local_time();
    EXPECT_LE(before, period.begin());
    EXPECT_GE(after, period.end());
    EXPECT_EQ(period.begin().time_of_day().fractional_seconds(), 0);
}
