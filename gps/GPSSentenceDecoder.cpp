// Line splitting, checksum and field tables of the NMEA decoder.
#include "gps/GPSSentenceDecoder.hpp"

#include "gps/NmeaFields.hpp"

#include <boost/asio/post.hpp>
#include <boost/tokenizer.hpp>

#include <exception>

namespace GPSLib {

namespace {

// Only carriage return plus line feed ends a line; a lone "\n" stays inside the pending text.
const std::string lineEnd = "\r\n";

/// Drops the oldest bytes of an over-long text, keeping it from the first "$" that leaves at
/// most maxPendingBytes; nothing is kept when there is no such "$".
void boundLength(std::string& text)
{
    if (text.size() <= GPSSentenceDecoder::maxPendingBytes) {
        return;
    }
    // Searching from size − 4096 finds the first "$" that leaves at most 4096 bytes: for a
    // 5000-byte text the search starts at index 904, and a "$" at 950 keeps the last 4050 bytes.
    const std::size_t start = text.find('$', text.size() - GPSSentenceDecoder::maxPendingBytes);
    if (start == std::string::npos) {
        text.clear();
    } else {
        text.erase(0, start);
    }
}

/// The sentence of an id from the GPS or combined-systems talker ("$GPGLL", "$GNGLL" -> "GLL");
/// empty for any other id.
std::string sentenceOf(const std::string& id)
{
    // Only ids of exactly six characters count, so "$GPGGA" gives "GGA" while "$GLGSV" or
    // "$GPGGAX" give an empty sentence and end up at onOtherSentence.
    if (id.size() == 6 && (id.compare(0, 3, "$GP") == 0 || id.compare(0, 3, "$GN") == 0)) {
        return id.substr(3);
    }
    return std::string();
}

} // namespace

void GPSSentenceDecoder::appendData(IoService& ioService, const std::string& bytes)
{
    // The lock covers the buffer, the strand's creation and the posting, so bytes from several
    // threads never interleave within one call and lines are posted in the order they were
    // completed.
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_strand) {
        // The strand stays bound to the ioService of the first call; later calls post onto it even
        // when they pass another service, while their handlers still receive the service they
        // passed.
        m_strand = boost::shared_ptr<IoService::strand>(new IoService::strand(ioService));
    }
    m_buffer += bytes;
    std::size_t end = 0;
    while ((end = m_buffer.find(lineEnd)) != std::string::npos) {
        // Each line keeps its "\r\n", which validateAndSplit needs to find where the fields end.
        std::string line = m_buffer.substr(0, end + lineEnd.size());
        m_buffer.erase(0, end + lineEnd.size());
        // A completed line longer than maxPendingBytes is cut to a tail starting at a "$"; with no
        // "$" in its last 4096 bytes it becomes empty and is dropped.
        boundLength(line);
        if (line.empty()) {
            continue; // garbage without any sentence start
        }
        // The posted work holds a shared pointer, so the decoder lives until every scheduled
        // decode has run; ioService is captured by reference and must outlive them too.
        auto self = shared_from_this();
        boost::asio::post(*m_strand,
                          [self, &ioService, line = std::move(line)] { self->decode(ioService, line); });
    }
    // Bounding the leftover keeps a stream that never sends "\r\n" from growing the buffer without
    // limit.
    boundLength(m_buffer);
}

bool GPSSentenceDecoder::validateAndSplit(const std::string& line, std::vector<std::string>& fields)
{
    fields.clear();
    const std::size_t start = line.find('$');
    const std::size_t lineEndAt = line.find(lineEnd);
    // The shortest accepted line has four bytes between "$" and "\r\n", as in "$ABCD\r\n" with the
    // "$" at 0 and the line end at 5.
    if (start == std::string::npos || lineEndAt == std::string::npos || lineEndAt - start < 5) {
        return false;
    }
    std::size_t fieldsEnd = lineEndAt;
    // The last "*" in the line marks the checksum; with no "*" at all nothing is checked and the
    // fields run up to the line end.
    const std::size_t star = line.rfind('*');
    if (star != std::string::npos) {
        const unsigned char expected = byte_from_hex(line.substr(star + 1, 2));
        if (star < start) {
            return false;
        }
        unsigned char checksum = 0;
        // XOR of every byte after "$" and before "*": for "$AB*03\r\n", 'A' (0x41) XOR 'B' (0x42)
        // is 0x03, which matches "03".
        for (std::size_t i = start + 1; i < star; ++i) {
            checksum ^= static_cast<unsigned char>(line[i]);
        }
        if (checksum != expected) {
            return false;
        }
        // The fields stop at the "*", so the checksum digits never appear in the last field.
        fieldsEnd = star;
    }
    // A line end before the "$" (only a line that did not come through appendData has one)
    // leaves no field text.
    const std::string text = fieldsEnd > start ? line.substr(start, fieldsEnd - start) : std::string();
    // Commas split with empty tokens kept, so field positions hold: "$GPGLL,,N" gives "$GPGLL", ""
    // and "N".
    const boost::char_separator<char> commas(",", "", boost::keep_empty_tokens);
    for (const std::string& field : boost::tokenizer<boost::char_separator<char>>(text, commas)) {
        fields.push_back(field);
    }
    return !fields.empty();
}

void GPSSentenceDecoder::decode(IoService& ioService, const std::string& line)
{
    try {
        std::vector<std::string> fields;
        // A line that fails the checks, checksum included, goes whole, with its "\r\n", to
        // onOtherSentence instead of being dropped.
        if (!validateAndSplit(line, fields)) {
            if (onOtherSentence) {
                onOtherSentence(ioService, line);
            }
            return;
        }
        // The callbacks run inside the try, so an exception thrown by a callback is also logged as
        // a decoding error and raised again.
        decodeFields(ioService, line, fields);
    } catch (const std::exception& error) {
        if (onLogLine) {
            onLogLine("Error while decoding >" + line + "< : " + error.what());
        }
        // Rethrowing lets the exception leave the handler posted by appendData and reach the
        // thread that runs the event loop.
        throw;
    }
}

void GPSSentenceDecoder::decodeFields(IoService& ioService, const std::string& line,
                                      const std::vector<std::string>& fields)
{
    // A field that the sentence does not have reads as empty.
    const auto field = [&fields](std::size_t index) -> std::string {
        // Since a missing field reads as empty, a short sentence still throws for its time or
        // coordinates, which need digits, while its numeric fields take their fallbacks.
        return index < fields.size() ? fields[index] : std::string();
    };
    // fields[0] exists because validateAndSplit returns true only with at least one field.
    const std::string sentence = sentenceOf(fields[0]);

    if (sentence == "GGA") {
        const TimeOfDay time = parseTime(field(1));
        const double latitude = parseCoordinate(field(2), field(3));
        const double longitude = parseCoordinate(field(4), field(5));
        const int fixQuality = parseIntField(field(6), 0);
        const int satellites = parseIntField(field(7), 0);
        const double hdop = parseDoubleField(field(8), 0.0);
        const double altitude = parseDoubleField(field(9), 0.0);
        if (onGGA) {
            onGGA(ioService, time, latitude, longitude, fixQuality, satellites, hdop, altitude);
        }
    } else if (sentence == "GLL") {
        const double latitude = parseCoordinate(field(1), field(2));
        const double longitude = parseCoordinate(field(3), field(4));
        const TimeOfDay time = parseTime(field(5));
        const std::string status = field(6);
        if (onGLL) {
            onGLL(ioService, time, latitude, longitude, status);
        }
    } else if (sentence == "RMC") {
        const TimeOfDay time = parseTime(field(1));
        const std::string status = field(2);
        const double latitude = parseCoordinate(field(3), field(4));
        const double longitude = parseCoordinate(field(5), field(6));
        const double speed = parseDoubleField(field(7), 0.0);
        const double course = parseDoubleField(field(8), 0.0);
        const Date date = parseDate(field(9));
        if (onRMC) {
            onRMC(ioService, time, latitude, longitude, speed, course, date, status);
        }
    } else if (sentence == "GSV") {
        const int messages = parseIntField(field(1), 0);
        const int messageNumber = parseIntField(field(2), 0);
        const int inView = parseIntField(field(3), 0);
        std::vector<SatelliteInfo> satellites;
        // Satellites come in groups of four from field 4; an incomplete group at the end is
        // skipped, so 14 fields give groups at 4 and 8 only.
        for (std::size_t group = 4; group + 4 <= fields.size(); group += 4) {
            satellites.push_back({parseIntField(fields[group], 0), parseIntField(fields[group + 1], 0),
                                  parseIntField(fields[group + 2], 0), parseIntField(fields[group + 3], 0)});
        }
        if (onGSV) {
            onGSV(ioService, messages, messageNumber, inView, satellites);
        }
    } else if (sentence == "GSA") {
        const std::string mode = field(1);
        const int fixType = parseIntField(field(2), 1);
        std::vector<int> ids;
        // Fields 3 to 14 are twelve satellite slots; an empty or non-numeric slot reads as −1 and
        // is left out of the list.
        for (std::size_t index = 3; index <= 14; ++index) {
            const int id = parseIntField(field(index), -1);
            if (id != -1) {
                ids.push_back(id);
            }
        }
        const double pdop = parseDoubleField(field(15), 0.0);
        const double hdop = parseDoubleField(field(16), 0.0);
        const double vdop = parseDoubleField(field(17), 0.0);
        if (onGSA) {
            onGSA(ioService, mode, fixType, ids, pdop, hdop, vdop);
        }
    } else if (onOtherSentence) {
        onOtherSentence(ioService, line);
    }
}

} // namespace GPSLib
