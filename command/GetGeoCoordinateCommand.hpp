// Quolen::Command::GetGeoCoordinateCommand: answers "GetGeoCoordinate" with one position of a USB
// GPS receiver as a GeoJSON point, or with the status that says why there is none.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ASIOLib {
class Executor;
class SerialReader;
} // namespace ASIOLib
namespace GPSLib {
class GPSSentenceDecoder;
}

namespace Quolen::Command {

/// Answer: the header with the name "GetGeoCoordinate", "HardwareStatus" and "Coordinate"
/// {"type": "Feature", "geometry": {"type": "Point", "coordinates": [longitude, latitude]}}.
///
/// The first receiver among the present serial ports that opens is read until one of: a GLL
/// position ("Available"), the third GSA sentence without satellites ("Satellites(GSA) not
/// available"), the third GSV sentence with 4 or fewer satellites in view ("Satellites(GSV) not
/// available"), or the end of reading: the receiver went away or the "GpsTimeoutSeconds" setting
/// (default 30) ran out ("Not Available", as when no receiver opens). Coordinates stay 0 without
/// a position. Failures carry the prefix "GetGeoCoordinateCommand"; the command writes no log lines.
class GetGeoCoordinateCommand : public WebExtensionCommand {
public:
    /// The texts of "HardwareStatus".
    static const char* const statusAvailable;
    static const char* const statusNotAvailable;
    static const char* const statusNoSatellitesInUse;
    static const char* const statusFewSatellitesInView;

    GetGeoCoordinateCommand();
    /// Stops reading (joining the worker) before the reader and the decoder go.
    ~GetGeoCoordinateCommand() override;

    bool validateTransaction(const std::string& request) override;
    /// Creates the decoder with its callbacks and a new executor.
    bool configureTransaction(const std::string& request) override;
    /// Finds a receiver, reads it until an event or the bound ends the wait, and fills the answer.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

    /// @return the device node that a friendly name of a known receiver names, as in
    ///         "u-blox 7 GPS/GNSS (/dev/ttyACM0)"; empty for other names or names without a node.
    static std::string receiverDevice(const std::wstring& friendlyName);

    /// @return the wait bound of the "GpsTimeoutSeconds" setting; 30 s when it is missing or not
    ///         a number of seconds above 0 and up to an hour.
    static std::chrono::milliseconds waitBound();

private:
    void readReceiver();
    /// Starts reading the first receiver that opens. @return whether one was started.
    bool startFirstReceiver();
    void stopReading();
    /// Ends the wait with @p status unless it has ended already; call with the mutex held.
    /// @return whether this call ended it.
    bool endWait(const char* status);

    Json::Value m_result{Json::objectValue};
    std::string m_status;
    std::int32_t m_gsaCount = 0;
    std::int32_t m_gsvCount = 0;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    std::mutex m_mutex;
    bool m_done = false;
    std::condition_variable m_condition;
    // Declared so that the executor goes first: its worker runs the decoder and the reader.
    boost::shared_ptr<GPSLib::GPSSentenceDecoder> m_decoder;
    boost::shared_ptr<ASIOLib::SerialReader> m_reader;
    std::unique_ptr<ASIOLib::Executor> m_executor;
};

} // namespace Quolen::Command
