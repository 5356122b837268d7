// Native-messaging readers: a length prefix, then the message bytes, both bounded.
#include "tools/ReadStrategy.hpp"

#include <algorithm>

#include "platform/InputWait.hpp"

namespace Quolen::Tools {

namespace {

using Clock = std::chrono::steady_clock;

// Why the bytes of a frame stopped coming.
enum class Stop { none, endOfInput, silence, frameTime };

// Fills buffer[0, count) as far as the input allows within the limits, counted from the
// frame's first byte. @return the bytes read; stop tells why fewer came.
std::size_t readUpTo(std::FILE* input, char* buffer, std::size_t count, const FrameTimeLimits& limits,
                     Clock::time_point frameStart, Stop& stop)
{
    stop = Stop::none;
    std::size_t done = 0;
    while (done < count) {
        const auto frameLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(frameStart + limits.whole - Clock::now());
        if (frameLeft.count() <= 0) {
            stop = Stop::frameTime;
            break;
        }
        const bool frameTimeFirst = frameLeft < limits.silence;
        const long n = Quolen::Platform::readWithTimeout(input, buffer + done, count - done,
                                                         frameTimeFirst ? frameLeft : limits.silence);
        if (n <= 0) {
            stop = n == 0 ? Stop::endOfInput : (frameTimeFirst ? Stop::frameTime : Stop::silence);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string stopNote(Stop stop, const FrameTimeLimits& limits)
{
    switch (stop) {
    case Stop::silence:
        return " (no more bytes within " + std::to_string(limits.silence.count()) + " ms)";
    case Stop::frameTime:
        return " (the whole message did not arrive within " + std::to_string(limits.whole.count()) + " ms)";
    case Stop::none:
    case Stop::endOfInput:
        break;
    }
    return "";
}

// A reader never raises: any failure becomes an empty message with its reason.
std::string readGuarded(std::FILE* input, const FrameTimeLimits& limits, std::string& error)
{
    try {
        return readFramedMessage(input, limits, error);
    } catch (const std::exception& e) {
        error = std::string("Failed to read the message: ") + e.what();
    }
    return {};
}

} // namespace

std::string readFramedMessage(std::FILE* input, FrameTimeLimits limits, std::string& error)
{
    error.clear();
    if (input == nullptr) {
        return {};
    }
    unsigned char prefix[4] = {0, 0, 0, 0};
    // The browser may open the port long before it writes: the first byte is waited for
    // until it comes or the pipe closes.
    const long first = Quolen::Platform::readWithTimeout(input, reinterpret_cast<char*>(prefix), sizeof prefix,
                                                         Quolen::Platform::waitWithoutLimit);
    if (first == 0) {
        return {}; // no input at all: an empty message
    }
    if (first < 0) {
        error = "Failed to read the message from standard input";
        return {};
    }
    const Clock::time_point frameStart = Clock::now();
    Stop stop = Stop::none;
    const std::size_t prefixRead = static_cast<std::size_t>(first)
        + readUpTo(input, reinterpret_cast<char*>(prefix) + first, sizeof prefix - static_cast<std::size_t>(first),
                   limits, frameStart, stop);
    if (prefixRead < sizeof prefix) {
        error = "Truncated message: the length prefix has " + std::to_string(prefixRead) + " of 4 bytes"
            + stopNote(stop, limits);
        return {};
    }
    const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8)
        | (static_cast<std::uint32_t>(prefix[2]) << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
    if (length > maxMessageLength) {
        error = "Message too long: " + std::to_string(length) + " bytes announced, at most "
            + std::to_string(maxMessageLength) + " accepted";
        return {};
    }
    // Room for the announced length at once, so a message of megabytes is never moved while it
    // grows. A prefix that promises more than is sent costs address space only: memory is
    // backed as the bytes arrive.
    constexpr std::size_t chunkSize = 64 * 1024;
    std::string message;
    message.reserve(length);
    char chunk[chunkSize];
    while (message.size() < length) {
        const std::size_t want = std::min<std::size_t>(chunkSize, length - message.size());
        const std::size_t got = readUpTo(input, chunk, want, limits, frameStart, stop);
        message.append(chunk, got);
        if (got < want) {
            break;
        }
    }
    if (message.size() < length) {
        error = "Truncated message: " + std::to_string(length) + " bytes announced, " + std::to_string(message.size())
            + " received" + stopNote(stop, limits);
        return {};
    }
    return message;
}

std::string ReadFromConsoleChrome::read()
{
    m_message = readGuarded(m_input, m_limits, m_readError);
    return m_message;
}

std::string ReadFromConsoleIE::read()
{
    m_message.clear();
    m_readError.clear();
    return m_message;
}

ReadStrategy* createReadStrategy(std::string marker)
{
    if (marker == "-CHROME") {
        return new ReadFromConsoleChrome();
    }
    if (marker == "-FIREFOX") {
        return new ReadFromConsoleFireFox();
    }
    if (marker == "-IE") {
        return new ReadFromConsoleIE();
    }
    return nullptr;
}

} // namespace Quolen::Tools
