// JSON helpers over jsoncpp; the one place where request texts become documents and answers become texts.
#include "tools/JsonHelpers.hpp"

#include <fstream>
#include <memory>
#include <sstream>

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

std::string jsonToString(const Json::Value& document)
{
    try {
        std::string text = Json::writeString(writerWithIndentation(""), document);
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
