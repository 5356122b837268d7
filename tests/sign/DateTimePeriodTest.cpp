// Validity periods: the two certificate time formats and formatting.
#include "sign/DateTimePeriod.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>
#include <thread>
#include <vector>

using namespace quolen::sign;
namespace pt = boost::posix_time;

namespace {
// Each of these three formats is used for both reading and writing. The UTC pattern has a
// two-digit year. The listing pattern ends in %F%Q, which the expected texts below show printing
// nothing for a whole second.
const std::string generalized = "%Y%m%d%H%M%SZ";
const std::string utc = "%y%m%d%H%M%SZ";
const std::string listing = "%Y-%m-%d %H:%M:%S%F%Q";

// What Boost's own facets make of a text and a time: the reference for the library's readings.
pt::ptime facetParse(const std::string& text, const std::string& format)
{
    try {
        std::istringstream stream(text);
        // The locale takes ownership of the facet allocated with new, so there is no matching
        // delete.
        stream.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
        pt::ptime parsed;
        stream >> parsed;
        if (stream.fail()) {
            return pt::ptime();
        }
        // Special values carry no calendar date, so they get year 0 and the century shift below
        // never touches them.
        const int year = parsed.is_special() ? 0 : static_cast<int>(parsed.date().year());
        // With a %y pattern, a facet year from 2050 to 2099 is moved back a century. For example,
        // a year read as 2050 becomes 1950, and 2049 stays. This matches the fifty rule tested
        // further down.
        if (format.find("%y") != std::string::npos && year >= 2050 && year <= 2099) {
            parsed -= boost::gregorian::years(100);
        }
        return parsed;
    } catch (const std::exception&) {
        return pt::ptime();
    }
}

std::string facetFormat(const pt::ptime& time, const std::string& format)
{
    std::ostringstream stream;
    stream.imbue(std::locale(std::locale::classic(), new pt::time_facet(format.c_str())));
    stream << time;
    return stream.str();
}
} // namespace

TEST(DateTimePeriod, generalizedAndUtcTimeOfTheSameInstantAreEqual)
{
    // The same instant is written once in four-digit form and once in two-digit form. The period's
    // two ends must compare equal.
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
        // The streamed text names the failing input, because a loop failure otherwise gives no
        // hint which case broke.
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
    // A period whose begin text fails to parse still builds. That end then formats as the text
    // not-a-date-time instead of throwing.
    EXPECT_EQ(DateTimePeriod("x", utc, "20240101000000Z", generalized).formatBegin("%d/%m/%Y"), "not-a-date-time");
}

TEST(DateTimePeriod, defaultPeriodIsNowInLocalTime)
{
    const auto before = boost::posix_time::second_clock::local_time();
    const DateTimePeriod period;
    const auto after = boost::posix_time::second_clock::local_time();
    EXPECT_LE(before, period.begin());
    // Bracketing the construction between two clock reads proves the default period takes the
    // local time at construction.
    EXPECT_GE(after, period.end());
    // A zero fraction shows the default time has whole-second resolution.
    EXPECT_EQ(period.begin().time_of_day().fractional_seconds(), 0);
}

// Certificates carry odd times too: whatever the text, the reading is the facet's.
TEST(DateTimePeriod, readingsAndWritingsAreTheFacetsOwn)
{
    // These cover the year limits, invalid days, months and hours, wrong lengths, a lower-case z,
    // stray signs and spaces, a fraction, and empty text. Every text is also read with the UTC
    // pattern.
    const char* generalizedTexts[] = {
        "20240101000000Z", "99991231235959Z", "14000101000000Z", "13991231235959Z", "00000101000000Z",
        "20240229120000Z", "20230229120000Z", "20240001000000Z", "20240100000000Z", "20240132000000Z",
        "20240101240000Z", "20240101236000Z", "20240101235960Z", "2024010100000Z",  "202401010000000Z",
        "20240101000000z", "2024010100000aZ", " 2024010100000Z", "+2024010100000Z", "20240101000000.5Z",
        "not-a-date-time", "",
    };
    const char* utcTexts[] = {
        "240101000000Z", "491231235959Z", "500101000000Z", "991231235959Z", "000229000000Z",
        "010229000000Z", "241301000000Z", "240101240000Z", "2401010000000", "24010100000Z",
        "240101000000ZZ", "2401-1000000Z", "20240101000000Z",
    };
    for (const char* text : generalizedTexts) {
        EXPECT_EQ(facetParse(text, generalized), parseTime(text, generalized)) << text;
        EXPECT_EQ(facetParse(text, utc), parseTime(text, utc)) << text;
    }
    for (const char* text : utcTexts) {
        EXPECT_EQ(facetParse(text, utc), parseTime(text, utc)) << text;
    }

    const pt::ptime times[] = {
        pt::time_from_string("2029-12-31 21:00:00"), pt::time_from_string("1400-01-01 00:00:00"),
        pt::time_from_string("9999-12-31 23:59:59"), pt::time_from_string("2024-02-29 07:08:09.250"),
        pt::ptime(pt::max_date_time), pt::ptime(pt::min_date_time), pt::ptime(),
        pt::ptime(pt::pos_infin), pt::ptime(pt::neg_infin),
    };
    // The last three formats test a literal %%, a lone trailing % and an empty format. Each of
    // them, like every time above, must format the same as the facet does.
    const std::string formats[] = {listing, "%d/%m/%Y", "%Y%m%d%H%M%S", "%H:%M %% %b", "at %Y%", ""};
    for (const pt::ptime& time : times) {
        for (const std::string& format : formats) {
            EXPECT_EQ(facetFormat(time, format), formatTime(time, format)) << time << " " << format;
        }
    }
}

// The service lists on many threads at once: readings and writings share nothing.
TEST(DateTimePeriod, threadsReadAndWriteTimesTogether)
{
    std::vector<std::thread> threads;
    // Each thread counts its mismatches in its own slot, so the counters need no lock. The final
    // comparison shows which threads failed.
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const DateTimePeriod period("20240101000000Z", generalized, "491231235959Z", utc);
                if (period.formatBegin(listing) != "2024-01-01 00:00:00"
                    || period.formatEnd("%d/%m/%Y") != "31/12/2049"
                    || formatTime(parseTime("x", listing), listing) != "not-a-date-time") {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::vector<int>(wrong.size(), 0), wrong);
}
