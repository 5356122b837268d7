// ASIOLib::SerialPort: an open serial device with an asynchronous read always pending.
#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace ASIOLib {

/// Create it through boost::shared_ptr: its pending read holds a reference to it.
class SerialPort : public boost::enable_shared_from_this<SerialPort> {
public:
    using IoService = boost::asio::io_service;
    using ReadBuffer = std::array<unsigned char, 128>;
    /// Receives each chunk: the loop, the read buffer and how many of its bytes arrived.
    using DataCallback = std::function<void(IoService&, const ReadBuffer&, std::size_t)>;

    /// Opens the device for this port alone (another reader's device counts as busy).
    /// @throws boost::system::system_error "open: <reason>" when it cannot be opened.
    SerialPort(IoService& ioService, const std::string& devicePath);
    /// Closes the device.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// Applies the settings, purges both queues of the device and, when @p onData is set, starts
    /// reading on the loop: each chunk goes to @p onData, and the next read starts after it.
    /// @throws boost::system::system_error "set_option: <reason>" for a setting the device rejects.
    void open(DataCallback onData, unsigned int baudRate, boost::asio::serial_port_base::character_size characterSize,
              boost::asio::serial_port_base::parity parity, boost::asio::serial_port_base::stop_bits stopBits,
              boost::asio::serial_port_base::flow_control flowControl);

    /// Stops reading and closes the device; only the first call after open does anything.
    /// Failures are ignored.
    void close();

private:
    void startAsyncRead();
    void onReadComplete(const boost::system::error_code& error, std::size_t bytes);

    IoService& m_ioService;
    boost::asio::serial_port m_port;
    bool m_active = false;
    ReadBuffer m_readBuffer{};
    DataCallback m_onData;
};

} // namespace ASIOLib
