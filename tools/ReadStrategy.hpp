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
/// middle of a frame means the rest is not coming. Before the first byte there is no limit: a
/// port may be opened now and written to later.
constexpr std::chrono::milliseconds inputSilenceLimit{10000};

/// However the bytes trickle in, a frame that has begun must be whole within this time.
constexpr std::chrono::milliseconds inputFrameLimit{60000};

/// How long a reader waits for the bytes of a frame once its first byte has come.
struct FrameTimeLimits {
    std::chrono::milliseconds silence = inputSilenceLimit; ///< between two reads
    std::chrono::milliseconds whole = inputFrameLimit;     ///< from the first byte to the last
};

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
    /// @param limits how long to wait for the rest of a frame once it has begun.
    explicit ReadFromConsoleChrome(std::FILE* input = stdin, FrameTimeLimits limits = {})
        : m_input(input), m_limits(limits)
    {
    }
    std::string read() override;

private:
    std::FILE* m_input;
    FrameTimeLimits m_limits;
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

/// Reads one length-prefixed frame from input: waits for its first byte as long as it takes
/// (the end of input gives the empty message), then within the limits for the rest.
/// @return the message; on a broken frame the empty text with error set to the reason.
/// Allocates no more than arrives.
std::string readFramedMessage(std::FILE* input, FrameTimeLimits limits, std::string& error);

} // namespace Quolen::Tools
