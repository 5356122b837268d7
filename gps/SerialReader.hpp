// ASIOLib::SerialReader: reads a receiver's serial device at 9600 8N1 into the NMEA decoder.
#pragma once

#include "gps/SerialPort.hpp"

#include <boost/asio/io_service.hpp>
#include <boost/asio/serial_port_base.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace GPSLib {
class GPSSentenceDecoder;
}

namespace ASIOLib {

/// The serial settings of every receiver: 8 data bits, no parity, one stop bit.
struct SerialPreset {
    boost::asio::serial_port_base::character_size characterSize;
    boost::asio::serial_port_base::parity parity;
    boost::asio::serial_port_base::stop_bits stopBits;
};
extern const SerialPreset preset8N1;

/// Create it through boost::shared_ptr: the port's data callback holds a reference to it.
class SerialReader : public boost::enable_shared_from_this<SerialReader> {
public:
    using IoService = boost::asio::io_service;

    static constexpr std::uint32_t baudRate = 9600;
    /// The pause on the worker after each chunk; with 128-byte reads it limits reading to
    /// 256 bytes a second, and what is not read yet waits in the device's queue.
    static constexpr std::chrono::milliseconds pauseAfterChunk{500};

    SerialReader(std::string devicePath, boost::shared_ptr<GPSLib::GPSSentenceDecoder> decoder);
    /// Stops the reader.
    virtual ~SerialReader();
    SerialReader(const SerialReader&) = delete;
    SerialReader& operator=(const SerialReader&) = delete;

    /// Opens and configures the device on @p ioService and starts reading into the decoder.
    /// @return false, holding no port, when opening or configuring raised a standard exception.
    bool start(IoService& ioService);

    /// Closes the device and releases the port; harmless without one. Call it from another thread
    /// only once the loop's worker has ended.
    void stop();

    /// Forward to errorCallback and exceptionCallback when set; meant for the executor's
    /// onWorkerThreadError and onWorkerThreadException.
    void onError(IoService& ioService, boost::system::error_code error);
    void onException(IoService& ioService, const std::exception& exception);

    std::function<void(IoService&, boost::system::error_code)> errorCallback;
    std::function<void(IoService&, const std::exception&)> exceptionCallback;

private:
    void onData(IoService& ioService, const SerialPort::ReadBuffer& buffer, std::size_t bytes);

    boost::shared_ptr<SerialPort> m_port;
    std::string m_devicePath;
    boost::shared_ptr<GPSLib::GPSSentenceDecoder> m_decoder;
};

} // namespace ASIOLib
