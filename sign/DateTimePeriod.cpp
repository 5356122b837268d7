// Validity periods: Boost.Date_Time parsing (with RFC 5280 two-digit years) and formatting.
#include "sign/DateTimePeriod.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

namespace quolen::sign {

namespace pt = boost::posix_time;

struct DateTimePeriod::DateTimePeriodImpl {
    pt::ptime begin;
    pt::ptime end;
};

namespace {

// Boost reads "%y" as 20YY; certificates mean 19YY for 50-99.
pt::ptime applyTwoDigitYearRule(const pt::ptime& time)
{
    const boost::gregorian::date day = time.date();
    if (day.year() < 2050 || day.year() > 2099) {
        return time;
    }
    const boost::gregorian::date moved(static_cast<unsigned short>(day.year() - 100), day.month(), day.day());
    return pt::ptime(moved, time.time_of_day());
}

} // namespace

pt::ptime parseTime(const std::string& text, const std::string& format)
{
    pt::ptime result(boost::date_time::not_a_date_time);
    try {
        std::istringstream stream(text);
        stream.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
        pt::ptime parsed(boost::date_time::not_a_date_time);
        stream >> parsed;
        if (stream.fail()) {
            return pt::ptime(boost::date_time::not_a_date_time);
        }
        result = parsed;
        if (!result.is_special() && format.find("%y") != std::string::npos) {
            result = applyTwoDigitYearRule(result);
        }
    } catch (const std::exception&) {
        // An impossible date (month 13, 29 February of a common year) is a bad text, not an error.
        result = pt::ptime(boost::date_time::not_a_date_time);
    }
    return result;
}

std::string formatTime(const pt::ptime& time, const std::string& format)
{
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
