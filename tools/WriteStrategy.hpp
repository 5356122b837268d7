// Writers of one native-messaging answer to standard output, one per browser framing.
#pragma once

#include <cstdio>
#include <string>

namespace Quolen::Tools {

class WriteStrategy {
public:
    virtual ~WriteStrategy() = default;

    /// Sends the text's bytes unchanged and flushes. Write errors are not reported.
    /// @return the text written, which the writer also keeps.
    virtual std::string write(std::string text) = 0;
};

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
