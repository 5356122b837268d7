// Readers of single NMEA 0183 fields: times, coordinates, dates, numbers and the checksum byte.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace GPSLib {

/// @return the byte written as hexadecimal text (e.g. "4A").
/// @throws boost::bad_lexical_cast unless the whole text is one hexadecimal number up to FF.
unsigned char byte_from_hex(const std::string& text);

/// @return the time of day of an "hhmmss[.fff]" field (any one character may stand for the dot).
/// @throws std::invalid_argument "<field> is not hms" when the field has another shape;
///         boost::bad_lexical_cast when the fraction does not give whole milliseconds.
boost::posix_time::time_duration parseTime(const std::string& field);

/// @return degrees + minutes / 60.
double toDegrees(int degrees, double minutes);

/// @return signed decimal degrees of a "(d)ddmm.mmmm" field, negative when the hemisphere field
///         is exactly "S" or "W".
/// @throws std::invalid_argument "<field> is not lat or lng" when the value has another shape;
///         boost::bad_lexical_cast when the minutes are no number.
double parseCoordinate(const std::string& value, const std::string& hemisphere);

/// @return the date of a "ddmmyy" field, in the years 2000 to 2099.
/// @throws std::invalid_argument "<field> is not dmy" when the field has another shape;
///         std::out_of_range (the date library's) for an impossible date.
boost::gregorian::date parseDate(const std::string& field);

/// @return the field as a decimal integer; @p fallback when it is empty or not wholly one.
int parseIntField(const std::string& field, int fallback);

/// @return the field as a decimal number; @p fallback when it is empty or not wholly one.
double parseDoubleField(const std::string& field, double fallback);

} // namespace GPSLib
