// The GetGeoCoordinate transaction: receiver search, the wait for the decoder's events, the answer.
#include "command/GetGeoCoordinateCommand.hpp"

#include "app/Logger.hpp"
#include "app/OSTools.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "app/Settings.hpp"
#include "gps/Executor.hpp"
#include "gps/GPSSentenceDecoder.hpp"
#include "gps/SerialReader.hpp"
#include "sign/SignExceptions.hpp"
#include "tools/Utf8.hpp"

#include <boost/make_shared.hpp>

#include <cmath>
#include <regex>
#include <stdexcept>
#include <vector>

namespace Quolen::Command {

namespace {

// Passed to the phase runners and the commit as the name carried by failures.
const std::string prefix = "GetGeoCoordinateCommand";

// The names that the receivers' drivers give their ports.
const wchar_t* const receiverNames[] = {
    L"u-blox Virtual COM Port",
    L"Prolific USB-to-Serial Comm Port",
    L"u-blox 7 GPS/GNSS",
};

// Used when the "GpsTimeoutSeconds" setting is missing, zero, negative, NaN or above the longest
// allowed wait.
constexpr double defaultWaitSeconds = 30.0;
constexpr double longestWaitSeconds = 3600.0;
// A position needs this many GSA (or GSV) sentences saying there are no satellites to give up.
constexpr std::int32_t sentencesToGiveUp = 3;
// A GSV sentence reporting this many satellites in view or fewer counts toward giving up; five or
// more is ignored.
constexpr int fewestSatellitesInView = 4;

// A failed sentence or a failed loop leaves no position that could be trusted.
void clearApplicationPosition()
{
    // Zeroes the application-wide position that other code reads from the application object.
    App::QuolenServiceApplication& application = App::QuolenServiceApplication::getInstance();
    application.setLatitude(0.0);
    application.setLongitude(0.0);
}

} // namespace

// The texts written under "HardwareStatus". endWait keeps the first one that is set.
const char* const GetGeoCoordinateCommand::statusAvailable = "Available";
const char* const GetGeoCoordinateCommand::statusNotAvailable = "Not Available";
const char* const GetGeoCoordinateCommand::statusNoSatellitesInUse = "Satellites(GSA) not available";
const char* const GetGeoCoordinateCommand::statusFewSatellitesInView = "Satellites(GSV) not available";

GetGeoCoordinateCommand::GetGeoCoordinateCommand() = default;

GetGeoCoordinateCommand::~GetGeoCoordinateCommand()
{
    // Stops the worker before the executor and the decoder's callbacks, which capture this, are
    // destroyed.
    stopReading();
    m_executor.reset();
}

std::string GetGeoCoordinateCommand::receiverDevice(const std::wstring& friendlyName)
{
    // The port's friendly name must contain one of the known driver names before its device path
    // is taken.
    bool known = false;
    for (const wchar_t* name : receiverNames) {
        known = known || friendlyName.find(name) != std::wstring::npos;
    }
    if (!known) {
        return std::string();
    }
    // Takes the path in parentheses, so "u-blox 7 GPS/GNSS (/dev/ttyACM0)" gives "/dev/ttyACM0". A
    // name without it gives an empty text and is skipped.
    static const std::wregex devicePattern(L"\\((/dev/[^()]+)\\)");
    std::wsmatch match;
    if (!std::regex_search(friendlyName, match, devicePattern)) {
        return std::string();
    }
    return Tools::wideToUtf8(match[1].str());
}

std::chrono::milliseconds GetGeoCoordinateCommand::waitBound()
{
    double seconds = App::settingNumber("GpsTimeoutSeconds", defaultWaitSeconds);
    // The negated test also catches NaN. For example, 0 or 5000 falls back to 30, while 2.5
    // becomes 2500 ms.
    if (!(seconds > 0.0 && seconds <= longestWaitSeconds)) {
        seconds = defaultWaitSeconds;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

bool GetGeoCoordinateCommand::validateTransaction(const std::string&)
{
    return runPhase(Phase::validate, prefix, [] {}, PhaseLog::off);
}

bool GetGeoCoordinateCommand::configureTransaction(const std::string&)
{
    return runPhase<quolen::sign::InitException>(Phase::configure, prefix, [this] {
        using IoService = boost::asio::io_service;
        auto decoder = boost::make_shared<GPSLib::GPSSentenceDecoder>();
        // GGA and RMC sentences are decoded but ignored; only GLL sets the position.
        decoder->onGGA = [](IoService&, auto, double, double, int, int, double, double) {};
        decoder->onRMC = [](IoService&, auto, double, double, double, double, auto, const std::string&) {};
        decoder->onGLL = [this](IoService& ioService, auto, double latitude, double longitude,
                                const std::string& status) {
            // "V" is the receiver saying it has no valid fix: those digits are no position.
            if (status == "V") {
                return;
            }
            // Decoder callbacks run on the worker thread while readReceiver waits, so every shared
            // field is touched under m_mutex.
            const std::lock_guard<std::mutex> guard(m_mutex);
            // The first ending wins: a fix after a give-up or timeout is dropped.
            if (m_done) {
                return;
            }
            m_latitude = latitude;
            m_longitude = longitude;
            endWait(statusAvailable);
            // Stopping the io service ends the worker's loop, since the answer is already decided.
            ioService.stop();
        };
        decoder->onGSA = [this](IoService& ioService, const std::string&, int, std::vector<int> ids, double, double,
                                double) {
            const std::lock_guard<std::mutex> guard(m_mutex);
            // A GSA listing satellite ids means that satellites are in use, so only empty ones
            // count toward giving up.
            if (m_done || !ids.empty()) {
                return;
            }
            // With sentencesToGiveUp 3, the third empty GSA ends the wait. endWait returns false
            // when it has already ended, so the loop is stopped only once.
            if (++m_gsaCount >= sentencesToGiveUp && endWait(statusNoSatellitesInUse)) {
                ioService.stop();
            }
        };
        decoder->onGSV = [this](IoService& ioService, int, int, int inView,
                                const std::vector<GPSLib::SatelliteInfo>&) {
            const std::lock_guard<std::mutex> guard(m_mutex);
            // For example, inView 5 is ignored, while 4 or fewer counts.
            if (m_done || inView > fewestSatellitesInView) {
                return;
            }
            if (++m_gsvCount >= sentencesToGiveUp && endWait(statusFewSatellitesInView)) {
                ioService.stop();
            }
        };
        decoder->onLogLine = [](const std::string& line) { App::logInfo("{0}", line); };
        // Any previous run's worker and reader are stopped before the decoder and executor are
        // replaced.
        stopReading();
        m_decoder = decoder;
        m_executor = std::make_unique<ASIOLib::Executor>();
    }, PhaseLog::off);
}

bool GetGeoCoordinateCommand::executeTransaction(const std::string&)
{
    return runPhase(Phase::execute, prefix, [this] { readReceiver(); }, PhaseLog::off);
}

std::string GetGeoCoordinateCommand::commitTransaction(const std::string&)
{
    return commitAnswer(prefix, m_result, PhaseLog::off);
}

bool GetGeoCoordinateCommand::rollbackTransaction(const std::string&)
{
    return plainRollback();
}

void GetGeoCoordinateCommand::readReceiver()
{
    // Execute requires a successful configure.
    if (!m_executor || !m_decoder) {
        throw std::logic_error("the command was not configured");
    }
    writeAnswerHeader(m_result, "GetGeoCoordinate");
    // The coordinate is shaped as a GeoJSON Point Feature.
    m_result["Coordinate"]["type"] = "Feature";
    m_result["Coordinate"]["geometry"]["type"] = "Point";
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        // The status when no receiver starts or none answers.
        m_status = statusNotAvailable;
    }

    // However this ends, the worker is joined and the device closed before the answer is written.
    struct StopReading {
        GetGeoCoordinateCommand& command;
        // Runs on a throw as well as on a normal return.
        ~StopReading() { command.stopReading(); }
    } stopReadingAtEnd{*this};

    // Waits only when a receiver started. Otherwise the status stays "Not Available".
    if (startFirstReceiver()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both spurious wakeups and a callback that ended the wait before
        // this line.
        m_condition.wait_for(lock, waitBound(), [this] { return m_done; });
        // A silent receiver: what comes after the bound no longer counts.
        endWait(statusNotAvailable);
    }
    // Stopped before the result is read, so no late callback changes the position while it is
    // written.
    stopReading();

    const std::lock_guard<std::mutex> guard(m_mutex);
    m_result["HardwareStatus"] = m_status;
    Json::Value& coordinates = m_result["Coordinate"]["geometry"]["coordinates"];
    // GeoJSON order: longitude first, then latitude.
    coordinates.append(m_longitude);
    coordinates.append(m_latitude);
}

bool GetGeoCoordinateCommand::startFirstReceiver()
{
    using IoService = boost::asio::io_service;
    // The first known receiver whose executor starts is used; the remaining ports are not tried.
    for (const std::wstring& friendlyName : App::listSerialPorts()) {
        const std::string device = receiverDevice(friendlyName);
        if (device.empty()) {
            continue;
        }
        auto reader = boost::make_shared<ASIOLib::SerialReader>(device, m_decoder);
        // A read error or exception on the worker clears the application-wide position.
        reader->errorCallback = [](IoService&, boost::system::error_code) { clearApplicationPosition(); };
        reader->exceptionCallback = [](IoService&, const std::exception&) { clearApplicationPosition(); };
        m_reader = reader;
        // The executor starts the reader on its own io service.
        m_executor->onRun = [reader](IoService& ioService) { return reader->start(ioService); };
        m_executor->onWorkerThreadError = [reader](IoService& ioService, boost::system::error_code error) {
            reader->onError(ioService, error);
        };
        m_executor->onWorkerThreadException = [reader](IoService& ioService, const std::exception& exception) {
            reader->onException(ioService, exception);
        };
        // The loop runs out of work only when the device read failed (it went away): nothing more
        // can arrive, so waiting on would only delay the same answer.
        m_executor->onWorkerThreadStop = [this](IoService&) {
            const std::lock_guard<std::mutex> guard(m_mutex);
            // Ends with "Not Available" unless a callback has already set the status.
            endWait(statusNotAvailable);
        };
        // A port that cannot start is dropped, and the next one is tried.
        if (!m_executor->start()) {
            m_reader.reset();
            continue;
        }
        // The receiver may have answered already, before this line was reached.
        const std::lock_guard<std::mutex> guard(m_mutex);
        // A fix or give-up that arrived during start keeps its status.
        if (!m_done) {
            m_status = statusAvailable;
        }
        return true;
    }
    // No port matched a known receiver, or none started.
    return false;
}

void GetGeoCoordinateCommand::stopReading()
{
    // Either may be absent: before configure, or after an earlier call reset the reader. That step
    // is then skipped.
    if (m_executor) {
        m_executor->stop();
    }
    if (m_reader) {
        m_reader->stop();
        m_reader.reset();
    }
}

bool GetGeoCoordinateCommand::endWait(const char* status)
{
    // Returns false when the wait already ended, so the first status stays and callers stop the io
    // service only once.
    if (m_done) {
        return false;
    }
    m_status = status;
    m_done = true;
    // Wakes readReceiver's wait_for. Every caller holds m_mutex when calling.
    m_condition.notify_all();
    return true;
}

} // namespace Quolen::Command
