// Opening the receiver's port with the fixed settings and handing each chunk to the decoder.
#include "gps/SerialReader.hpp"

#include "gps/GPSSentenceDecoder.hpp"

#include <thread>

namespace ASIOLib {

const SerialPreset preset8N1 = {
    boost::asio::serial_port_base::character_size(8),
    boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none),
    boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one),
};

SerialReader::SerialReader(std::string devicePath, boost::shared_ptr<GPSLib::GPSSentenceDecoder> decoder)
    : m_devicePath(std::move(devicePath)), m_decoder(std::move(decoder))
{
}

SerialReader::~SerialReader()
{
    // The destructor can only run once nothing else holds the reader. While reading, the port's
    // data callback holds it, so by then the port was already closed, either by stop or after a
    // failed read.
    stop();
}

bool SerialReader::start(IoService& ioService)
{
    try {
        // The port must live in a boost::shared_ptr for its own shared_from_this. Its constructor
        // throws system_error when the device cannot be opened, and the catch below turns that
        // into false.
        m_port = boost::shared_ptr<SerialPort>(new SerialPort(ioService, m_devicePath));
        auto self = shared_from_this();
        // The callback captures a shared pointer to the reader, so the reader outlives any chunk
        // still being delivered by the port.
        m_port->open([self](IoService& loop, const SerialPort::ReadBuffer& buffer,
                            std::size_t bytes) { self->onData(loop, buffer, bytes); },
                     baudRate, preset8N1.characterSize, preset8N1.parity, preset8N1.stopBits,
                     boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none));
        return true;
    } catch (const std::exception&) {
        // No read has been posted when open throws, so dropping the port destroys it, together
        // with its device handle and any callback it already stored.
        m_port.reset();
        return false;
    }
}

void SerialReader::stop()
{
    if (m_port) {
        // Close comes before reset because close cancels the pending read and clears the callback,
        // which breaks the reader–port reference cycle. Without it, the read handler would keep
        // the port alive.
        m_port->close();
        m_port.reset();
    }
}

void SerialReader::onError(IoService& ioService, boost::system::error_code error)
{
    if (errorCallback) {
        errorCallback(ioService, error);
    }
}

void SerialReader::onException(IoService& ioService, const std::exception& exception)
{
    if (exceptionCallback) {
        exceptionCallback(ioService, exception);
    }
}

void SerialReader::onData(IoService& ioService, const SerialPort::ReadBuffer& buffer, std::size_t bytes)
{
    // Only the first bytes of the 128-byte buffer are copied, since the rest still holds data from
    // earlier reads.
    m_decoder->appendData(ioService, std::string(buffer.begin(), buffer.begin() + bytes));
    // The sleep blocks the loop's thread, so every other handler on the same loop also waits. The
    // next read is posted only after this returns.
    std::this_thread::sleep_for(pauseAfterChunk);
}

} // namespace ASIOLib
