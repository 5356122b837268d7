// JSON helpers over jsoncpp; the one place where request texts become documents and answers become texts.
#include "tools/JsonHelpers.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <json/json.h>

#include "platform/FileReplacement.hpp"
#include "tools/JsonException.hpp"
#include "tools/LongStringJson.hpp"
#include "tools/TextBounds.hpp"
#include "tools/Utf8.hpp"

namespace Quolen::Tools {

namespace {

// Non-ASCII text goes out as UTF-8, not as \u escapes; members stay in ascending key order.
// Comments are never written: in a one-line answer a "//" comment would swallow the rest of
// the line, closing braces included.
Json::StreamWriterBuilder writerWithIndentation(const char* indentation)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    return builder;
}

} // namespace

std::unique_ptr<Json::CharReader> newRequestReader()
{
    // Comments are allowed but not kept; trailing commas and a leading byte-order mark are
    // refused, as a plain JSON reader does.
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["strictRoot"] = false;
    builder["allowTrailingCommas"] = false;
    builder["skipBom"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

Json::Value parseRequest(const std::string& request)
{
    const std::unique_ptr<Json::CharReader> reader = newRequestReader();
    Json::Value document;
    std::string errors;
    bool parsed = false;
    try {
        // A request that carries a document of megabytes would spend most of its time in the
        // reader's string decoder; the same document comes out either way.
        parsed = parseSettingLongStringsAside(*reader, request, document)
            || reader->parse(request.data(), request.data() + request.size(), &document, &errors);
    } catch (const Json::Exception& e) {
        // Nesting beyond the reader's stack limit raises instead of reporting.
        errors = e.what();
    }
    if (parsed && document.isObject()) {
        return document;
    }
    // The parser's messages quote the offending token (a number of any length) whole.
    throw Quolen::Exceptions::JsonException("Error while parsing request: " + answerExcerpt(request) + "\n"
                                            + (parsed ? "" : answerExcerpt(errors)));
}

Json::Value readJsonFile(std::string path)
{
    try {
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            throw std::runtime_error("cannot open " + path);
        }
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        Json::Value document;
        std::string errors;
        if (!Json::parseFromStream(builder, stream, &document, &errors)) {
            throw std::runtime_error(errors);
        }
        return document;
    } catch (const std::exception&) {
        throw Quolen::Exceptions::JsonException("Failed to parse configuration file: " + path);
    }
}

Json::Value writeJsonFile(std::string path, Json::Value document)
{
    try {
        std::string text = Json::writeString(writerWithIndentation("\t"), document);
        text += '\n';
        Quolen::Platform::replaceFileContent(path, text);
    } catch (const std::exception&) {
        throw Quolen::Exceptions::JsonException("Failed to write configuration file: " + path);
    }
    return document;
}

std::string getJsonString(std::string key, const Json::Value& document)
{
    return document.get(key, Json::Value("")).asString();
}

Json::Value getJsonValue(std::string key, const Json::Value& document)
{
    return document.get(key, Json::Value(""));
}

const Json::Value& getJsonMember(const std::string& key, const Json::Value& document)
{
    static const Json::Value missing("");
    // find raises for a document that is neither object nor null, as get does.
    const Json::Value* found = document.find(key.data(), key.data() + key.size());
    return found != nullptr ? *found : missing;
}

std::string_view textOf(const Json::Value& value, std::string& converted)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value.isString() && value.getString(&begin, &end)) {
        return std::string_view(begin, static_cast<std::size_t>(end - begin));
    }
    converted = value.asString();
    return converted;
}

namespace {

// An output stream buffer that appends to a string the caller owns, so the written text is
// neither copied out of a string stream nor grown by doubling from nothing.
class AppendingBuffer : public std::streambuf {
public:
    explicit AppendingBuffer(std::string& out) : m_out(out) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            m_out.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_out.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::string& m_out;
};

// String values from this length on are written by jsonToString itself, a piece at a time:
// the JSON library builds each string's quoted form whole, growing it by doubling, which for a
// document of megabytes in an answer costs three times its size at once.
constexpr std::size_t longStringBytes = 64 * 1024;
constexpr std::size_t pieceBytes = 64 * 1024;

// What the compact text of a value will hold: about its length (strings, member names and
// punctuation; exact enough for an answer that is mostly one document to be written into one
// allocation), and whether a string in it is long.
struct CompactSize {
    std::size_t bytes = 0;
    bool longString = false;
};

void measure(const Json::Value& value, CompactSize& size)
{
    switch (value.type()) {
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        const auto length = static_cast<std::size_t>(end - begin);
        size.bytes += length + 2;
        size.longString = size.longString || length >= longStringBytes;
        return;
    }
    case Json::arrayValue:
    case Json::objectValue:
        size.bytes += 2;
        for (auto member = value.begin(); member != value.end(); ++member) {
            const char* nameEnd = nullptr;
            const char* name = member.memberName(&nameEnd);
            size.bytes += (name != nullptr ? static_cast<std::size_t>(nameEnd - name) + 3 : 0) + 1;
            measure(*member, size);
        }
        return;
    default: size.bytes += 24; return;
    }
}

void writeCompact(const Json::Value& value, std::string& text)
{
    AppendingBuffer buffer(text);
    std::ostream out(&buffer);
    const std::unique_ptr<Json::StreamWriter> writer(writerWithIndentation("").newStreamWriter());
    writer->write(value, &out);
}

// A copy of value in which each long string is a stand-in, token + ":" + its index in longs.
Json::Value withLongStringsSetAside(const Json::Value& value, const std::string& token,
                                    std::vector<const Json::Value*>& longs)
{
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        if (static_cast<std::size_t>(end - begin) < longStringBytes) {
            return value;
        }
        longs.push_back(&value);
        return Json::Value(token + ":" + std::to_string(longs.size() - 1));
    }
    if (value.isObject()) {
        Json::Value copy(Json::objectValue);
        for (auto member = value.begin(); member != value.end(); ++member) {
            const char* nameEnd = nullptr;
            const char* name = member.memberName(&nameEnd);
            copy[std::string(name, nameEnd)] = withLongStringsSetAside(*member, token, longs);
        }
        return copy;
    }
    if (value.isArray()) {
        Json::Value copy(Json::arrayValue);
        copy.resize(value.size());
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            copy[i] = withLongStringsSetAside(value[i], token, longs);
        }
        return copy;
    }
    return value;
}

// Appends the quoted form of a long string as the JSON library writes it, a piece at a time.
// Each piece ends just after an ASCII byte, so no piece splits a character, and the library's
// escaping of the whole is the escaping of its pieces one after the other.
void appendQuoted(const Json::Value& value, std::string& text)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    text += '"';
    std::string piece;
    while (begin != end) {
        const char* cut = begin + std::min<std::size_t>(pieceBytes, static_cast<std::size_t>(end - begin));
        while (cut != end && static_cast<unsigned char>(cut[-1]) >= 0x80) {
            ++cut;
        }
        piece.clear();
        writeCompact(Json::Value(begin, cut), piece);
        text.append(piece, 1, piece.size() - 2); // without the piece's own quotes
        begin = cut;
    }
    text += '"';
}

// The compact text of a document with long strings: the library writes the rest, with a stand-in
// for each long string, and each stand-in's quoted form is then replaced by the string's own.
bool writeSettingLongStringsAside(const Json::Value& document, std::string& text)
{
    std::string token;
    try {
        token = standInToken();
    } catch (const std::exception&) {
        return false; // no randomness to be had: the library writes the whole document
    }
    std::vector<const Json::Value*> longs;
    std::string rest;
    writeCompact(withLongStringsSetAside(document, token, longs), rest);
    const std::string marker = "\"" + token + ":";
    std::size_t from = 0;
    for (std::size_t at = rest.find(marker); at != std::string::npos; at = rest.find(marker, from)) {
        const std::size_t close = rest.find('"', at + marker.size());
        const std::size_t index = std::stoul(rest.substr(at + marker.size(), close - at - marker.size()));
        text.append(rest, from, at - from);
        appendQuoted(*longs.at(index), text);
        from = close + 1;
    }
    text.append(rest, from, std::string::npos);
    return true;
}

} // namespace

std::string jsonToString(const Json::Value& document)
{
    try {
        CompactSize size;
        measure(document, size);
        std::string text;
        text.reserve(size.bytes + 1);
        if (!size.longString || !writeSettingLongStringsAside(document, text)) {
            writeCompact(document, text);
        }
        text += '\n';
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

std::string makeAnswer(const char* member, std::string text)
{
    Json::Value answer(Json::objectValue);
    answer[member] = std::move(text);
    return toUtf8(jsonToString(answer));
}

} // namespace

std::string makeSuccessAnswer(std::string text)
{
    return makeAnswer("success", std::move(text));
}

std::string makeErrorAnswer(std::string text)
{
    return makeAnswer("error", std::move(text));
}

std::string formatDateTime(const boost::posix_time::ptime& time)
{
    return boost::posix_time::to_simple_string(time);
}

} // namespace Quolen::Tools
