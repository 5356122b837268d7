// Native-messaging writers: the answer's bytes as given, with or without a length prefix.
#include "tools/WriteStrategy.hpp"

#include <cstdint>
#include <memory>

#include <json/json.h>

#include "tools/JsonHelpers.hpp"
#include "tools/LongStringJson.hpp"
#include "tools/Utf8.hpp"

namespace Quolen::Tools {

namespace {

// Whether a browser's JSON reader takes the text: standard JSON, any value as the root,
// nothing but blanks after it.
bool isJsonText(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = false;
    builder["collectComments"] = false;
    builder["allowTrailingCommas"] = false;
    builder["allowSingleQuotes"] = false;
    builder["allowSpecialFloats"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["skipBom"] = false;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value ignored;
    try {
        // An answer that repeats a document of megabytes is checked without the reader's slow
        // string decoder and without a copy of the document; the verdict is the reader's either way.
        return acceptedSettingLongStringsAside(*reader, text)
            || reader->parse(text.data(), text.data() + text.size(), &ignored, nullptr);
    } catch (const Json::Exception&) {
        return false; // nested beyond the reader's limit
    }
}

} // namespace

std::string browserAnswer(std::string text)
{
    // A browser drops a message that is not UTF-8; texts that repeat a page's bytes (a
    // transaction name) may hold any. Replacing comes first, so the size limit sees the result.
    text = withStrayBytesReplaced(std::move(text));
    if (!isJsonText(text)) {
        text = jsonToString(Json::Value(text));
    }
    if (text.size() > maxAnswerLength) {
        return makeErrorAnswer("Answer too long: " + std::to_string(text.size()) + " bytes, a browser accepts at most "
                               + std::to_string(maxAnswerLength));
    }
    return text;
}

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
    m_message = browserAnswer(std::move(text));
    writeFramedMessage(m_output, m_message);
    return m_message;
}

std::string WriteConsoleFireFox::write(std::string text)
{
    m_message = browserAnswer(std::move(text));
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
