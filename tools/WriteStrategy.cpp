// Native-messaging writers: the answer's bytes as given, with or without a length prefix.
#include "tools/WriteStrategy.hpp"

#include <cstdint>

namespace Quolen::Tools {

void writeFramedMessage(std::FILE* output, const std::string& message)
{
    const auto length = static_cast<std::uint32_t>(message.size());
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>((length >> 8) & 0xFF),
        static_cast<unsigned char>((length >> 16) & 0xFF), static_cast<unsigned char>((length >> 24) & 0xFF)};
    std::fwrite(prefix, 1, sizeof prefix, output);
    writeUnframedMessage(output, message);
}

void writeUnframedMessage(std::FILE* output, const std::string& message)
{
    std::fwrite(message.data(), 1, message.size(), output);
    std::fflush(output);
}

std::string WriteConsoleChrome::write(std::string text)
{
    m_message = std::move(text);
    writeFramedMessage(m_output, m_message);
    return m_message;
}

std::string WriteConsoleFireFox::write(std::string text)
{
    m_message = std::move(text);
    writeUnframedMessage(m_output, m_message);
    return m_message;
}

WriteStrategy* createWriteStrategy(std::string marker)
{
    if (marker == "-CHROME") {
        return new WriteConsoleChrome();
    }
    if (marker == "-FIREFOX") {
        return new WriteConsoleFireFox();
    }
    if (marker == "-IE") {
        return new WriteConsoleIE();
    }
    return nullptr;
}

} // namespace Quolen::Tools
