// GPSLib::GPSSentenceDecoder: turns a receiver's byte stream into checked NMEA 0183 sentences and
// reports the position, fix and satellite sentences through callbacks.
#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace GPSLib {

/// One satellite of a GSV sentence.
struct SatelliteInfo {
    std::int32_t id = 0;
    std::int32_t elevation = 0;
    std::int32_t azimuth = 0;
    std::int32_t snr = 0;
};

/// Create it through boost::shared_ptr: the decoding work it schedules holds a reference to it.
/// Sentences are accepted from the GPS talker ("$GP...") and from the combined-systems talker
/// ("$GN...") that newer receivers use for the same sentences.
class GPSSentenceDecoder : public boost::enable_shared_from_this<GPSSentenceDecoder> {
public:
    using TimeOfDay = boost::posix_time::time_duration;
    using Date = boost::gregorian::date;
    using IoService = boost::asio::io_service;

    /// The most bytes kept while waiting for a line end. Real sentences are at most 82 bytes;
    /// beyond this the oldest bytes are dropped, up to the next "$" that starts a sentence.
    static constexpr std::size_t maxPendingBytes = 4096;

    /// Adds received bytes and schedules, on the event loop's strand, the decoding of every line
    /// they complete (each line with its "\r\n"). Text after the last "\r\n" waits for more.
    /// The first call fixes the event loop. Safe from any thread.
    void appendData(IoService& ioService, const std::string& bytes);

    /// Decodes one line and calls the callback of its sentence (an unusable line or another
    /// sentence goes to onOtherSentence). A failure is written to the log hook as
    /// "Error while decoding ><line>< : <what>" and then raised again.
    /// @throws std::invalid_argument for a time, coordinate or date of another shape;
    ///         boost::bad_lexical_cast for a checksum or number that does not convert;
    ///         std::out_of_range for an impossible date.
    void decode(IoService& ioService, const std::string& line);

    /// Checks a line and splits it into its comma-separated fields, empty ones kept; field 0 is
    /// the sentence id with its "$". A line needs a "$" and a "\r\n" at least 5 bytes after it;
    /// a "*" makes the two characters after it the XOR checksum of the bytes between "$" and "*".
    /// @return false for an unusable line or a wrong checksum.
    /// @throws boost::bad_lexical_cast when the checksum is not two hexadecimal characters.
    static bool validateAndSplit(const std::string& line, std::vector<std::string>& fields);

    // Set by the owner before data flows; an empty callback is skipped.
    std::function<void(IoService&, const std::string& line)> onOtherSentence;
    std::function<void(IoService&, TimeOfDay, double latitude, double longitude, int fixQuality, int satellites,
                       double hdop, double altitude)>
        onGGA;
    std::function<void(IoService&, TimeOfDay, double latitude, double longitude, const std::string& status)> onGLL;
    std::function<void(IoService&, TimeOfDay, double latitude, double longitude, double speed, double course, Date,
                       const std::string& status)>
        onRMC;
    std::function<void(IoService&, int messages, int messageNumber, int satellitesInView,
                       const std::vector<SatelliteInfo>&)>
        onGSV;
    std::function<void(IoService&, const std::string& mode, int fixType, std::vector<int> satelliteIds, double pdop,
                       double hdop, double vdop)>
        onGSA;
    /// Receives the decoder's one log line (a sentence that failed to decode); the owner routes
    /// it to the process log.
    std::function<void(const std::string& line)> onLogLine;

private:
    void decodeFields(IoService& ioService, const std::string& line, const std::vector<std::string>& fields);

    std::mutex m_mutex;
    std::string m_buffer;
    boost::shared_ptr<IoService::strand> m_strand;
};

} // namespace GPSLib
