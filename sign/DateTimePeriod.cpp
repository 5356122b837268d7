// Validity periods: Boost.Date_Time parsing (with RFC 5280 two-digit years) and formatting.
//
// A listing parses two times and formats two per certificate, thousands of certificates a
// request. A Boost facet costs a locale and a stream each time, so the fixed forms that
// certificates carry (YYYYMMDDHHMMSSZ, YYMMDDHHMMSSZ) and the plain numeric output formats are
// read and written by hand; every other text or format goes through the facets, which stay the
// reference: the hand paths give what the facets give, byte for byte.
#include "sign/DateTimePeriod.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <optional>
#include <sstream>

namespace quolen::sign {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

struct DateTimePeriod::DateTimePeriodImpl {
    pt::ptime begin;
    pt::ptime end;
};

namespace {

// Boost reads "%y" as 20YY; certificates mean 19YY for 50-99.
pt::ptime applyTwoDigitYearRule(const pt::ptime& time)
{
    const gr::date day = time.date();
    if (day.year() < 2050 || day.year() > 2099) {
        return time;
    }
    const gr::date moved(static_cast<unsigned short>(day.year() - 100), day.month(), day.day());
    return pt::ptime(moved, time.time_of_day());
}

pt::ptime parseWithFacet(const std::string& text, const std::string& format)
{
    std::istringstream stream(text);
    stream.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
    pt::ptime parsed(boost::date_time::not_a_date_time);
    stream >> parsed;
    if (stream.fail()) {
        return pt::ptime(boost::date_time::not_a_date_time);
    }
    if (!parsed.is_special() && format.find("%y") != std::string::npos) {
        parsed = applyTwoDigitYearRule(parsed);
    }
    return parsed;
}

// The value of count decimal digits at text[at], or -1 when one of them is no digit.
int digitsAt(const std::string& text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Reads a certificate time written in the exact form of format, "%Y%m%d%H%M%SZ" (15 characters)
// or "%y%m%d%H%M%SZ" (13). Nothing when the text or the format has another form, or a time of day
// out of its range (the facet carries such a value into the next day): the facet then decides.
// An impossible date is a bad text, as for the facet.
std::optional<pt::ptime> parseCertificateTime(const std::string& text, const std::string& format)
{
    std::size_t yearDigits = 0;
    if (format == "%Y%m%d%H%M%SZ") {
        yearDigits = 4;
    } else if (format == "%y%m%d%H%M%SZ") {
        yearDigits = 2;
    } else {
        return std::nullopt;
    }
    if (text.size() != yearDigits + 11 || text.back() != 'Z') {
        return std::nullopt;
    }
    int year = digitsAt(text, 0, yearDigits);
    const int month = digitsAt(text, yearDigits, 2);
    const int day = digitsAt(text, yearDigits + 2, 2);
    const int hour = digitsAt(text, yearDigits + 4, 2);
    const int minute = digitsAt(text, yearDigits + 6, 2);
    const int second = digitsAt(text, yearDigits + 8, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59) {
        return std::nullopt;
    }
    if (yearDigits == 2) {
        year += year < 50 ? 2000 : 1900; // RFC 5280
    }
    try {
        const gr::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                            static_cast<unsigned short>(day));
        return pt::ptime(date, pt::time_duration(hour, minute, second));
    } catch (const std::out_of_range&) {
        return pt::ptime(boost::date_time::not_a_date_time);
    }
}

void appendDigits(std::string& out, long value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// Writes an ordinary time (no special value, whole seconds) with a format of literal characters
// and the numeric fields %Y %m %d %H %M %S, with %F (nothing for whole seconds) and %Q (nothing
// for a time without zone). Nothing for any other value or directive: the facet then writes it.
std::optional<std::string> formatPlainTime(const pt::ptime& time, const std::string& format)
{
    if (time.is_special() || time.time_of_day().fractional_seconds() != 0) {
        return std::nullopt;
    }
    const gr::date::ymd_type day = time.date().year_month_day();
    const pt::time_duration clock = time.time_of_day();
    std::string out;
    out.reserve(format.size() + 8);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (++i == format.size()) {
            return std::nullopt;
        }
        switch (format[i]) {
        case 'Y': appendDigits(out, day.year, 4); break;
        case 'm': appendDigits(out, day.month, 2); break;
        case 'd': appendDigits(out, day.day, 2); break;
        case 'H': appendDigits(out, clock.hours(), 2); break;
        case 'M': appendDigits(out, clock.minutes(), 2); break;
        case 'S': appendDigits(out, clock.seconds(), 2); break;
        case 'F':
        case 'Q': break;
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

pt::ptime parseTime(const std::string& text, const std::string& format)
{
    if (const std::optional<pt::ptime> time = parseCertificateTime(text, format)) {
        return *time;
    }
    try {
        return parseWithFacet(text, format);
    } catch (const std::exception&) {
        // An impossible date (month 13, 29 February of a common year) is a bad text, not an error.
        return pt::ptime(boost::date_time::not_a_date_time);
    }
}

std::string formatTime(const pt::ptime& time, const std::string& format)
{
    if (std::optional<std::string> text = formatPlainTime(time, format)) {
        return std::move(*text);
    }
    std::ostringstream stream;
    stream.imbue(std::locale(std::locale::classic(), new pt::time_facet(format.c_str())));
    stream << time;
    return stream.str();
}

DateTimePeriod::DateTimePeriod()
    : m_impl(std::make_shared<DateTimePeriodImpl>(
        DateTimePeriodImpl{pt::second_clock::local_time(), pt::second_clock::local_time()}))
{
}

DateTimePeriod::DateTimePeriod(const std::string& begin, const std::string& beginFormat, const std::string& end,
                               const std::string& endFormat)
    : m_impl(std::make_shared<DateTimePeriodImpl>(
        DateTimePeriodImpl{parseTime(begin, beginFormat), parseTime(end, endFormat)}))
{
}

std::string DateTimePeriod::formatBegin(const std::string& format) const
{
    return formatTime(m_impl->begin, format);
}

std::string DateTimePeriod::formatEnd(const std::string& format) const
{
    return formatTime(m_impl->end, format);
}

pt::ptime DateTimePeriod::begin() const
{
    return m_impl->begin;
}

pt::ptime DateTimePeriod::end() const
{
    return m_impl->end;
}

} // namespace quolen::sign
