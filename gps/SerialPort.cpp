// The serial device's open, settings and read loop; the exclusive open and the purge are the
// platform's.
#include "gps/SerialPort.hpp"

#include "platform/SerialDevice.hpp"

#include <boost/asio/placeholders.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <boost/system/system_error.hpp>

namespace ASIOLib {

SerialPort::SerialPort(IoService& ioService, const std::string& devicePath)
    : m_ioService(ioService), m_port(ioService)
{
    std::error_code openError;
    const int descriptor = Quolen::Platform::openSerialDeviceExclusive(devicePath, openError);
    if (descriptor < 0) {
        throw boost::system::system_error(
            boost::system::error_code(openError.value(), boost::system::system_category()), "open");
    }
    boost::system::error_code assignError;
    m_port.assign(descriptor, assignError);
    if (assignError) {
        Quolen::Platform::closeSerialDevice(descriptor);
        throw boost::system::system_error(assignError, "open");
    }
}

SerialPort::~SerialPort()
{
    // Not close(): a port that was never opened for reading still holds its device.
    if (m_port.is_open()) {
        Quolen::Platform::releaseSerialDevice(m_port.native_handle());
        boost::system::error_code ignored;
        m_port.close(ignored);
    }
}

void SerialPort::open(DataCallback onData, unsigned int baudRate,
                      boost::asio::serial_port_base::character_size characterSize,
                      boost::asio::serial_port_base::parity parity, boost::asio::serial_port_base::stop_bits stopBits,
                      boost::asio::serial_port_base::flow_control flowControl)
{
    m_onData = std::move(onData);
    m_port.set_option(boost::asio::serial_port_base::baud_rate(baudRate));
    m_port.set_option(characterSize);
    m_port.set_option(parity);
    m_port.set_option(stopBits);
    m_port.set_option(flowControl);
    // What the device queued before this reader came is stale.
    Quolen::Platform::purgeSerialDevice(m_port.native_handle());
    m_active = true;
    if (m_onData) {
        boost::asio::post(m_ioService, boost::bind(&SerialPort::startAsyncRead, shared_from_this()));
    }
}

void SerialPort::close()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    boost::system::error_code ignored;
    m_port.cancel(ignored);
    Quolen::Platform::releaseSerialDevice(m_port.native_handle());
    m_port.close(ignored);
    // The callback may hold the port's own reader, which holds the port.
    m_onData = nullptr;
}

void SerialPort::startAsyncRead()
{
    if (!m_active) {
        return;
    }
    m_port.async_read_some(boost::asio::buffer(m_readBuffer),
                           boost::bind(&SerialPort::onReadComplete, shared_from_this(),
                                       boost::asio::placeholders::error, boost::asio::placeholders::bytes_transferred));
}

void SerialPort::onReadComplete(const boost::system::error_code& error, std::size_t bytes)
{
    if (error) {
        // The device went away or was closed: stop quietly; the loop then runs out of work.
        close();
        return;
    }
    if (m_onData && bytes > 0) {
        m_onData(m_ioService, m_readBuffer, bytes);
    }
    startAsyncRead();
}

} // namespace ASIOLib
