// Reading requests that carry long string values: the document and the errors are those of the
// plain JSON reader, and within a reading scope one text is parsed once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "tools/JsonException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/RequestReading.hpp"

using namespace Quolen::Tools;

namespace {

// The reader of parseRequest, without the long-string shortcut.
bool plainParse(const std::string& text, Json::Value& document, std::string& errors)
{
    const std::unique_ptr<Json::CharReader> reader = newRequestReader();
    try {
        return reader->parse(text.data(), text.data() + text.size(), &document, &errors);
    } catch (const Json::Exception& e) {
        errors = e.what();
        return false;
    }
}

std::string errorOf(const std::string& text)
{
    try {
        parseRequest(text);
    } catch (const Quolen::Exceptions::JsonException& e) {
        return e.what();
    }
    return "parsed";
}

} // namespace

TEST(ParseRequest, longStringValuesReadAsThePlainReaderReadsThem)
{
    const std::string big(5000, 'A');
    const std::string other(70000, 'z');
    // Bytes the reader takes as they are: controls, non-UTF-8, slashes and stars.
    const std::string odd = std::string(6000, 'b') + "\x01\t\xFF/* // */" + std::string(6000, 'c');
    const std::vector<std::string> texts = {
        R"({"Content":[{"Id":"1","Value":")" + big + R"("},{"Id":2,"Value":")" + other + R"("}]})",
        R"({"a":")" + odd + R"("})",
        // Escapes keep a value with the reader; an escaped quote does not end a string.
        R"({"a":")" + big + R"(\"still inside )" + big + R"(", "b": ")" + big + R"(\n"})",
        R"({"a":")" + big + R"(\\", "b": ")" + other + R"("})",
        // Quotes inside comments are no strings.
        "// \"" + big + "\n{\"a\": /* \" */ \"" + big + "\" // \"\n, \"b\": [\"" + other + "\"]}\r\n",
        // A long member name stays with the reader; its value does not.
        R"({")" + big + R"(" : ")" + other + R"(" /* x */, ")" + other + R"(":1})",
        // A repeated member: the last one stands.
        R"({"a":")" + big + R"(","a":")" + other + R"("})",
        // What follows the document is not read.
        R"({"a":")" + big + R"("} trailing ")" + other + R"(")",
        R"({"a":{"b":[[")" + big + R"("]],"c":")" + big + R"("}} )",
    };
    for (const std::string& text : texts) {
        Json::Value expected;
        std::string errors;
        ASSERT_TRUE(plainParse(text, expected, errors)) << errors;
        const Json::Value document = parseRequest(text);
        EXPECT_EQ(expected, document) << text.substr(0, 200);
        EXPECT_EQ(expected.toStyledString(), document.toStyledString());
    }
}

TEST(ParseRequest, refusedRequestsWithLongStringsKeepThePlainReadersMessage)
{
    const std::string big(5000, 'A');
    const std::vector<std::string> texts = {
        R"({"a":")" + big + R"(",})",                 // trailing comma
        R"({"a":")" + big + R"(" "b":1})",            // missing comma
        R"({"a":")" + big + R"(" / "b":1})",          // a slash that opens no comment
        R"({"a":")" + big + R"(" /* unclosed)",       // an unclosed comment
        R"({"a":")" + big,                            // an unclosed string
        R"({"a":")" + big + R"(\)",                   // a final backslash
        R"([")" + big + R"("])",                      // no object
        R"({")" + big + R"(" 1})",                    // a long member name without its colon
        std::string(1200, '[') + "\"" + big + "\"" + std::string(1200, ']'), // nested too deep
    };
    for (const std::string& text : texts) {
        Json::Value ignored;
        std::string errors;
        const bool parsed = plainParse(text, ignored, errors);
        // The request's excerpt, then the reader's own messages about the whole text.
        const std::string error = errorOf(text);
        EXPECT_EQ(0u, error.find("Error at Json: Error while parsing request: " + text.substr(0, 200))) << error;
        const std::string tail = "\n" + (parsed ? "" : errors);
        ASSERT_GE(error.size(), tail.size()) << error;
        EXPECT_EQ(tail, error.substr(error.size() - tail.size())) << text.substr(0, 100);
    }
}

TEST(RequestReading, oneTextIsParsedOnceWithinAScopeAndOnlyThere)
{
    const std::string request = R"({"transaction":{"name":"Sign"},"Content":")" + std::string(5000, 'x') + "\"}";
    const RequestDocument outside = readRequest(request);
    EXPECT_NE(outside, readRequest(request)); // no scope: each reading is its own
    {
        const RequestReadingScope scope;
        const RequestDocument first = readRequest(request);
        EXPECT_EQ(first, readRequest(request));
        // Equal bytes elsewhere are another text: read anew, and to the same document.
        const std::string copy = request;
        const RequestDocument ofCopy = readRequest(copy);
        EXPECT_NE(first, ofCopy);
        EXPECT_EQ(*first, *ofCopy);
        EXPECT_EQ("Sign", (*first)["transaction"]["name"].asString());
        // A nested scope sees the enclosing one's reading.
        const RequestReadingScope inner;
        EXPECT_EQ(first, readRequest(request));
        // Other threads never meet this thread's scopes.
        RequestDocument onOtherThread;
        std::thread([&] { onOtherThread = readRequest(request); }).join();
        EXPECT_NE(first, onOtherThread);
        EXPECT_EQ(*first, *onOtherThread);
    }
    {
        // Moved along, the text keeps its bytes' place and so its reading.
        const RequestReadingScope scope;
        std::string moved = request;
        const RequestDocument ofMoved = readRequest(moved);
        const std::string carried = std::move(moved);
        EXPECT_EQ(ofMoved, readRequest(carried));
    }
    EXPECT_NE(outside, readRequest(request));
    // A text that does not parse raises as parseRequest does, scope or not.
    const RequestReadingScope scope;
    EXPECT_THROW(readRequest("{"), Quolen::Exceptions::JsonException);
    EXPECT_THROW(readRequest("{"), Quolen::Exceptions::JsonException);
}
