// A span between two points in time, parsed from and formatted to Boost.Date_Time formats.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>

namespace quolen::sign {

/**
 * Reads text with a Boost.Date_Time input format. "%y" follows RFC 5280: years
 * 50-99 are 19YY, 00-49 are 20YY. Never throws: text that does not fit gives
 * not-a-date-time.
 */
boost::posix_time::ptime parseTime(const std::string& text, const std::string& format);

/// Writes time with a Boost.Date_Time output format; not-a-date-time gives "not-a-date-time".
std::string formatTime(const boost::posix_time::ptime& time, const std::string& format);

/// Immutable; copies share one record.
class DateTimePeriod {
public:
    /// Both ends are the current local time, in whole seconds.
    DateTimePeriod();
    /// Each end parsed with its own format (parseTime).
    DateTimePeriod(const std::string& begin, const std::string& beginFormat, const std::string& end,
                   const std::string& endFormat);

    std::string formatBegin(const std::string& format) const;
    std::string formatEnd(const std::string& format) const;

    boost::posix_time::ptime begin() const;
    boost::posix_time::ptime end() const;

private:
    struct DateTimePeriodImpl;
    std::shared_ptr<const DateTimePeriodImpl> m_impl;
};

} // namespace quolen::sign
