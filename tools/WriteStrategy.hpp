// Writers of one native-messaging answer to standard output, one per browser framing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Quolen::Tools {

/// Browsers refuse a message from a host beyond 1 MiB.
constexpr std::size_t maxAnswerLength = 1024 * 1024;

class WriteStrategy {
public:
    virtual ~WriteStrategy() = default;

    /// Sends the answer (see browserAnswer) and flushes. Write errors are not reported.
    /// @return the text written, which the writer also keeps.
    virtual std::string write(std::string text) = 0;
};

/// What a browser can take of an answer text. Browsers accept only UTF-8 JSON from a host and
/// drop anything else unseen, so each byte that is no part of well-formed UTF-8 becomes U+FFFD;
/// a text that is no JSON (a plain error text, a base64 answer, the empty text) becomes a JSON
/// string holding it byte for byte; an answer beyond maxAnswerLength becomes an error answer
/// that names the limit. A UTF-8 JSON text passes unchanged.
std::string browserAnswer(std::string text);

/// 4-byte little-endian length, then the bytes.
class WriteConsoleChrome : public WriteStrategy {
public:
    /// @param output the stream to write, not owned; standard output by default.
    explicit WriteConsoleChrome(std::FILE* output = stdout) : m_output(output) {}
    std::string write(std::string text) override;

private:
    std::FILE* m_output;
    std::string m_message;
};

/// The bytes without a length prefix.
class WriteConsoleFireFox : public WriteStrategy {
public:
    explicit WriteConsoleFireFox(std::FILE* output = stdout) : m_output(output) {}
    std::string write(std::string text) override;

private:
    std::FILE* m_output;
    std::string m_message;
};

/// The bytes without a length prefix, as for Firefox.
class WriteConsoleIE : public WriteConsoleFireFox {
public:
    using WriteConsoleFireFox::WriteConsoleFireFox;
};

/// @return the writer for "-CHROME", "-FIREFOX" or "-IE" (exact text), owned by the caller;
/// null for any other marker.
WriteStrategy* createWriteStrategy(std::string marker);

/// Writes one length-prefixed frame and flushes.
void writeFramedMessage(std::FILE* output, const std::string& message);

/// Writes the bytes as they are and flushes.
void writeUnframedMessage(std::FILE* output, const std::string& message);

} // namespace Quolen::Tools
