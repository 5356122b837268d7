// Field readers of the NMEA decoder.
#include "gps/NmeaFields.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace GPSLib {

namespace {

// Compiled once, on first use: a host started for another request never pays for them.
const boost::regex& timeRegex()
{
    // Two digits each of hours, minutes and seconds, then an optional fraction that starts with
    // any one character: "123519.50" gives 12, 35, 19 and ".50".
    static const boost::regex pattern(R"((\d{2})(\d{2})(\d{2})(?:(.\d*))?)");
    return pattern;
}

const boost::regex& latLngRegex()
{
    // Two or three degree digits, then two minute digits and a fraction; the greedy group
    // backtracks, so "4807.038" splits as 48 and 07.038 and "01131.000" as 011 and 31.000.
    static const boost::regex pattern(R"((\d{2,3})(\d{2}.\d+))");
    return pattern;
}

const boost::regex& dateRegex()
{
    // Day, month and year, two digits each, in that order.
    static const boost::regex pattern(R"((\d{2})(\d{2})(\d{2}))");
    return pattern;
}

// A fraction of a second far beyond any receiver's (or not finite) is no millisecond count
// either; it must not reach the integer conversion.
constexpr double maxMilliseconds = 1e12;

int digitsOf(const boost::ssub_match& group)
{
    // The groups passed here match only digits, so this conversion never fails.
    return boost::lexical_cast<int>(group.str());
}

} // namespace

unsigned char byte_from_hex(const std::string& text)
{
    std::istringstream in(text);
    unsigned int value = 0;
    in >> std::hex >> value;
    // The whole text must be read: ">>" skips leading whitespace, but any character left after the
    // hex digits, or a value above 0xFF, throws; "4A" gives 74.
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || value > 0xFF) {
        throw boost::bad_lexical_cast();
    }
    return static_cast<unsigned char>(value);
}

boost::posix_time::time_duration parseTime(const std::string& field)
{
    boost::smatch groups;
    if (!boost::regex_match(field, groups, timeRegex())) {
        throw std::invalid_argument(field + " is not hms");
    }
    long long milliseconds = 0;
    if (groups[4].matched) {
        // The fraction is scaled to milliseconds and kept only when the result is whole within a
        // relative epsilon: ".50" gives 500, while ".5004" gives 500.4 and throws.
        const double scaled = boost::lexical_cast<double>(groups[4].str()) * 1000.0;
        const double whole = std::round(scaled);
        const double tolerance = std::numeric_limits<double>::epsilon() * std::fabs(whole);
        if (!std::isfinite(scaled) || std::fabs(scaled) > maxMilliseconds || std::fabs(scaled - whole) > tolerance) {
            throw boost::bad_lexical_cast();
        }
        milliseconds = static_cast<long long>(whole);
    }
    return boost::posix_time::hours(digitsOf(groups[1])) + boost::posix_time::minutes(digitsOf(groups[2]))
        + boost::posix_time::seconds(digitsOf(groups[3])) + boost::posix_time::milliseconds(milliseconds);
}

double toDegrees(int degrees, double minutes)
{
    // Minutes over 60 give decimal degrees: 48 + 7.038 / 60 = 48.1173.
    return degrees + minutes / 60.0;
}

double parseCoordinate(const std::string& value, const std::string& hemisphere)
{
    boost::smatch groups;
    if (!boost::regex_match(value, groups, latLngRegex())) {
        throw std::invalid_argument(value + " is not lat or lng");
    }
    const double degrees = toDegrees(digitsOf(groups[1]), boost::lexical_cast<double>(groups[2].str()));
    // South and west become negative; any other hemisphere text, empty included, leaves the value
    // positive.
    return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

boost::gregorian::date parseDate(const std::string& field)
{
    boost::smatch groups;
    if (!boost::regex_match(field, groups, dateRegex())) {
        throw std::invalid_argument(field + " is not dmy");
    }
    // The year is always 2000 plus the two digits, so "230394" gives 23 March 2094; a month or day
    // out of range makes the date constructor throw.
    const auto year = static_cast<unsigned short>(2000 + digitsOf(groups[3]));
    const auto month = static_cast<unsigned short>(digitsOf(groups[2]));
    const auto day = static_cast<unsigned short>(digitsOf(groups[1]));
    return boost::gregorian::date(year, month, day);
}

int parseIntField(const std::string& field, int fallback)
{
    int value = 0;
    // The conversion fails on empty text or on any extra character, so "" or "12a" give the
    // fallback instead of throwing.
    return boost::conversion::try_lexical_convert(field, value) ? value : fallback;
}

double parseDoubleField(const std::string& field, double fallback)
{
    double value = 0.0;
    return boost::conversion::try_lexical_convert(field, value) ? value : fallback;
}

} // namespace GPSLib
