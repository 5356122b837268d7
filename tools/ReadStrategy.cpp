// Native-messaging readers: a length prefix, then the message bytes, both bounded.
#include "tools/ReadStrategy.hpp"

#include <algorithm>

#include "platform/InputWait.hpp"

namespace Quolen::Tools {

namespace {

// Fills buffer[0, count) as far as the input allows. @return the bytes read; timedOut tells
// whether the input went silent (rather than ended) before all arrived.
std::size_t readUpTo(std::FILE* input, char* buffer, std::size_t count, std::chrono::milliseconds silenceLimit,
                     bool& timedOut)
{
    timedOut = false;
    std::size_t done = 0;
    while (done < count) {
        const long n = Quolen::Platform::readWithTimeout(input, buffer + done, count - done, silenceLimit);
        if (n <= 0) {
            timedOut = n < 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string silenceNote(bool timedOut, std::chrono::milliseconds silenceLimit)
{
    return timedOut ? " (no more bytes within " + std::to_string(silenceLimit.count()) + " ms)" : "";
}

// A reader never raises: any failure becomes an empty message with its reason.
std::string readGuarded(std::FILE* input, std::chrono::milliseconds silenceLimit, std::string& error)
{
    try {
        return readFramedMessage(input, silenceLimit, error);
    } catch (const std::exception& e) {
        error = std::string("Failed to read the message: ") + e.what();
    }
    return {};
}

} // namespace

std::string readFramedMessage(std::FILE* input, std::chrono::milliseconds silenceLimit, std::string& error)
{
    error.clear();
    if (input == nullptr) {
        return {};
    }
    unsigned char prefix[4] = {0, 0, 0, 0};
    bool timedOut = false;
    const std::size_t prefixRead = readUpTo(input, reinterpret_cast<char*>(prefix), sizeof prefix, silenceLimit, timedOut);
    if (prefixRead == 0 && !timedOut) {
        return {}; // no input at all: an empty message
    }
    if (prefixRead == 0) {
        error = "No message arrived within " + std::to_string(silenceLimit.count()) + " ms";
        return {};
    }
    if (prefixRead < sizeof prefix) {
        error = "Truncated message: the length prefix has " + std::to_string(prefixRead) + " of 4 bytes"
            + silenceNote(timedOut, silenceLimit);
        return {};
    }
    const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8)
        | (static_cast<std::uint32_t>(prefix[2]) << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
    if (length > maxMessageLength) {
        error = "Message too long: " + std::to_string(length) + " bytes announced, at most "
            + std::to_string(maxMessageLength) + " accepted";
        return {};
    }
    // Grow with what actually arrives, so a prefix that promises more than is sent
    // costs no more memory than the bytes that came.
    constexpr std::size_t chunkSize = 64 * 1024;
    std::string message;
    message.reserve(std::min<std::size_t>(length, chunkSize));
    char chunk[chunkSize];
    while (message.size() < length) {
        const std::size_t want = std::min<std::size_t>(chunkSize, length - message.size());
        const std::size_t got = readUpTo(input, chunk, want, silenceLimit, timedOut);
        message.append(chunk, got);
        if (got < want) {
            break;
        }
    }
    if (message.size() < length) {
        error = "Truncated message: " + std::to_string(length) + " bytes announced, " + std::to_string(message.size())
            + " received" + silenceNote(timedOut, silenceLimit);
        return {};
    }
    return message;
}

std::string ReadFromConsoleChrome::read()
{
    m_message = readGuarded(m_input, m_silenceLimit, m_readError);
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
