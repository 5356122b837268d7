// Readers of one native-messaging request from standard input, one per browser framing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Quolen::Tools {

/// Chrome sends at most 64 MiB to a host; a larger length prefix is refused unread.
constexpr std::uint32_t maxMessageLength = 64u * 1024u * 1024u;

/// The browser writes a message at once and keeps the pipe open; this much silence in the
/// middle of a frame means the rest is not coming.
constexpr std::chrono::milliseconds inputSilenceLimit{10000};

class ReadStrategy {
public:
    virtual ~ReadStrategy() = default;

    /// Reads one message. Never raises.
    /// @return the message, or the empty text when there is none or the frame is refused
    /// (readError() then says why).
    virtual std::string read() = 0;

    /// @return why the last read() gave no message: empty for a plain empty message or
    /// no input at all, else a sentence naming the broken frame.
    const std::string& readError() const { return m_readError; }

protected:
    std::string m_readError;
};

/// Length-prefixed framing: 4 bytes little-endian, then that many bytes.
class ReadFromConsoleChrome : public ReadStrategy {
public:
    /// @param input the stream to read, not owned, never read through stdio; standard input by default.
    /// @param silenceLimit how long to wait for the next bytes of a frame.
    explicit ReadFromConsoleChrome(std::FILE* input = stdin, std::chrono::milliseconds silenceLimit = inputSilenceLimit)
        : m_input(input), m_silenceLimit(silenceLimit)
    {
    }
    std::string read() override;

private:
    std::FILE* m_input;
    std::chrono::milliseconds m_silenceLimit;
    std::string m_message;
};

/// Firefox uses the same framing as Chrome, so it reads the same way.
class ReadFromConsoleFireFox : public ReadFromConsoleChrome {
public:
    using ReadFromConsoleChrome::ReadFromConsoleChrome;
};

/// The IE road never receives a message on standard input.
class ReadFromConsoleIE : public ReadStrategy {
public:
    std::string read() override;

private:
    std::string m_message;
};

/// @return the reader for "-CHROME", "-FIREFOX" or "-IE" (exact text), owned by the caller;
/// null for any other marker.
ReadStrategy* createReadStrategy(std::string marker);

/// Reads one length-prefixed frame from input, waiting at most silenceLimit for each next part.
/// @return the message; on a broken frame the empty text with error set to the reason.
/// Allocates no more than arrives.
std::string readFramedMessage(std::FILE* input, std::chrono::milliseconds silenceLimit, std::string& error);

} // namespace Quolen::Tools
