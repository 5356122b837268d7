// JSON helpers and the exception family: request parsing, files, compact answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <json/json.h>

#include "support/TempDir.hpp"
#include "tools/CommandException.hpp"
#include "tools/ConfigurationServerException.hpp"
#include "tools/JsonException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/TransactionNotFound.hpp"

using namespace Quolen::Tools;
using Quolen::Exceptions::JsonException;

namespace {

// Reads the whole file in binary mode, so the checks see the bytes exactly as written.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ParseRequest, acceptsObjectsWithComments)
{
    EXPECT_TRUE(parseRequest("{}").isObject());
    const Json::Value doc = parseRequest("// leading comment\n{\"transaction\": {\"name\": \"Ping\"} /* c */}");
    EXPECT_EQ(doc["transaction"]["name"].asString(), "Ping");
}

TEST(ParseRequest, refusesNonObjectsAndSyntaxErrors)
{
    // Trailing commas and a byte-order mark are refused, as a plain JSON reader does.
    for (const std::string& text : std::vector<std::string>{"", "[1]", "\"x\"", "42", "{\"a\":", std::string(1000, '['),
                                                            "{\"a\":1,}", "{\"a\":[1,]}", "\xEF\xBB\xBF{}"}) {
        try {
            parseRequest(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 20);
        } catch (const JsonException& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Error at Json: Error while parsing request: " + text + "\n", 0), 0u) << what;
        }
    }
}

TEST(ParseRequest, errorRepeatsOnlyTheFirstKibibyteOfTheRequest)
{
    // The request is 1 + 10240 = 10241 bytes. The message repeats only its first 1024 bytes and
    // then states the full length, which keeps it under 2048 bytes.
    const std::string request = "{" + std::string(10 * 1024, 'x');
    try {
        parseRequest(request);
        FAIL() << "no exception";
    } catch (const JsonException& e) {
        const std::string expected = "Error at Json: Error while parsing request: " + request.substr(0, 1024)
            + " ... [cut: 10241 bytes in all]\n";
        EXPECT_EQ(e.message().substr(0, expected.size()), expected);
        EXPECT_LT(e.message().size(), 2048u);
    }
}

// A comment in a request or a configuration file never reaches what is written: in a one-line
// answer a "//" comment would hide everything after it.
TEST(JsonComments, neverWritten)
{
    const Json::Value request = parseRequest("{\"a\": 1 // one\n, \"b\": /* two */ [2]}");
    EXPECT_EQ(jsonToString(request), "{\"a\":1,\"b\":[2]}\n");

    QuolenTest::TempDir dir;
    const std::string path = (dir / "server.json").string();
    // The file holds both kinds of comment. Reading drops them, and writing the value back must
    // leave no '/' anywhere in the file.
    std::ofstream(path) << "// settings\n{\"Log\": {\"Info\": \"True\" /* on */}}\n";
    const Json::Value configuration = readJsonFile(path);
    EXPECT_EQ(jsonToString(configuration), "{\"Log\":{\"Info\":\"True\"}}\n");
    writeJsonFile(path, configuration);
    EXPECT_EQ(slurp(path).find("/"), std::string::npos) << slurp(path);
}

TEST(JsonAnswers, compactSortedUtf8WithLineFeed)
{
    EXPECT_EQ(makeSuccessAnswer("2024-Jan-05 09:03:07"), "{\"success\":\"2024-Jan-05 09:03:07\"}\n");
    EXPECT_EQ(makeErrorAnswer("say \"hi\""), "{\"error\":\"say \\\"hi\\\"\"}\n");
    EXPECT_EQ(makeErrorAnswer("n\xC3\xA3o"), "{\"error\":\"n\xC3\xA3o\"}\n");

    Json::Value doc;
    doc["b"] = "x";
    doc["a"]["z"] = 1;
    doc["a"]["B"] = Json::Value(Json::arrayValue);
    // Keys come out sorted by byte value, so "B" precedes "z" inside "a". Output has no
    // whitespace, and a line feed ends it.
    EXPECT_EQ(jsonToString(doc), "{\"a\":{\"B\":[],\"z\":1},\"b\":\"x\"}\n");
}

// Documents of megabytes are written a piece at a time; the text must be the JSON library's own.
TEST(JsonAnswers, longStringsAreWrittenAsTheLibraryWritesThem)
{
    // A fixed seed makes any failing string the same on every run.
    std::mt19937 random(20261214);
    const auto bytes = [&](std::size_t size, unsigned from, unsigned to) {
        std::uniform_int_distribution<unsigned> pick(from, to);
        std::string text(size, '\0');
        for (char& c : text) {
            c = static_cast<char>(pick(random));
        }
        return text;
    };
    // Lengths below are built around 64 KiB so that strings end just below, at and past multiples
    // of it.
    const std::size_t piece = 64 * 1024;
    // Every byte value, pieces that end inside runs of non-ASCII bytes, a string with no ASCII
    // byte at all, control characters and quotes right at the piece boundaries, and strings just
    // below and at the length from which they are set aside.
    std::string boundaries = bytes(3 * piece, 0x20, 0x7e);
    // Places quote, backslash and newline just before each 64 KiB boundary and \x01 plus the
    // two-byte ç just after it, so escapes and a multibyte character meet each boundary.
    for (std::size_t at = piece - 3; at < boundaries.size(); at += piece) {
        boundaries.replace(at, 6, "\"\\\n\x01\xc3\xa7");
    }
    // The 40 bytes of 0x80 to 0xFF start ten bytes before the first 64 KiB boundary, so that
    // boundary falls inside a run of non-ASCII bytes.
    std::string nonAsciiRun = bytes(piece - 10, 0x20, 0x7e) + bytes(40, 0x80, 0xff) + bytes(piece, 0, 0xff);
    const std::vector<std::string> strings = {
        bytes(piece - 1, 0, 0xff), bytes(piece, 0, 0xff), bytes(5 * piece + 17, 0, 0xff),
        bytes(2 * piece + 1, 0x80, 0xff), boundaries, nonAsciiRun,
    };
    for (const std::string& text : strings) {
        Json::Value document(Json::objectValue);
        // The same text appears as a member value, as array elements on both sides of the piece
        // length, and as part of a 300-byte key, so each path of the writer is covered.
        document["success"]["EnvelopedData"] = text;
        document["success"]["list"].append(text.substr(0, piece + 5));
        document["success"]["list"].append(7);
        document["success"]["list"].append(text);
        document["success"][text.substr(0, 300)] = "short";
        document["a"] = "\x01\"";

        // These settings give the library's compact UTF-8 output without comments. jsonToString
        // must match it byte for byte, plus a final line feed.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        builder["commentStyle"] = "None";
        const std::string expected = Json::writeString(builder, document) + "\n";
        EXPECT_EQ(expected, jsonToString(document)) << "a string of " << text.size() << " bytes";
    }
}

TEST(JsonMembers, getJsonStringAndValue)
{
    // getJsonString gives a number as its text, and a missing member gives "" from both getters.
    // On an array, asking for a member throws Json::LogicError.
    const Json::Value doc = parseRequest("{\"x\":\"y\",\"n\":8080}");
    EXPECT_EQ(getJsonString("x", doc), "y");
    EXPECT_EQ(getJsonString("n", doc), "8080");
    EXPECT_EQ(getJsonString("missing", doc), "");
    EXPECT_EQ(getJsonValue("missing", doc), Json::Value(""));
    EXPECT_EQ(getJsonValue("n", doc), Json::Value(8080));
    EXPECT_THROW(getJsonString("x", Json::Value(Json::arrayValue)), Json::LogicError);
}

TEST(JsonFiles, readMissingFileRaisesWithPath)
{
    QuolenTest::TempDir dir;
    const std::string path = (dir / "none.json").string();
    try {
        readJsonFile(path);
        FAIL() << "no exception";
    } catch (const JsonException& e) {
        // A missing file is reported as a failed parse, and the message names the path.
        EXPECT_EQ(std::string(e.what()), "Error at Json: Failed to parse configuration file: " + path);
    }
}

TEST(JsonFiles, writeIsStyledAndReadsBack)
{
    QuolenTest::TempDir dir;
    const std::string path = (dir / "server.json").string();
    Json::Value doc;
    doc["Log"]["Info"] = "True";
    doc["StrategyServer"] = "defaultwebext";
    EXPECT_EQ(writeJsonFile(path, doc), doc);
    EXPECT_EQ(readJsonFile(path), doc);
    // The written file is indented with tabs. The directory must then hold one entry, so no
    // temporary file is left beside the target.
    EXPECT_NE(slurp(path).find("\n\t\"StrategyServer\""), std::string::npos);
    // Only the target remains: the temporary file was renamed, not left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(JsonFiles, failedWriteRaisesAndLeavesOldFileWhole)
{
    QuolenTest::TempDir dir;
    // A target in a folder that does not exist cannot be written.
    const std::string missing = (dir / "no-such-folder" / "server.json").string();
    // Writing into a folder that does not exist throws instead of creating it.
    EXPECT_THROW(writeJsonFile(missing, Json::Value(Json::objectValue)), JsonException);

    // A target that is a folder cannot be replaced by a file; the folder stays.
    const auto folderTarget = dir / "server.json";
    std::filesystem::create_directory(folderTarget);
    std::ofstream(folderTarget / "inside") << "keep";
    try {
        writeJsonFile(folderTarget.string(), Json::Value(Json::objectValue));
        FAIL() << "no exception";
    } catch (const JsonException& e) {
        EXPECT_EQ(std::string(e.what()), "Error at Json: Failed to write configuration file: " + folderTarget.string());
    }
    // After the refused write the folder and its file are untouched, and no temporary file remains
    // beside them.
    EXPECT_EQ(slurp(folderTarget / "inside"), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FormatDateTime, simpleTextWithFractionOnlyWhenPresent)
{
    using namespace boost::posix_time;
    using boost::gregorian::date;
    // The fraction appears only when it is not zero: 1500 ms after midnight prints as
    // 00:00:01.500000.
    EXPECT_EQ(formatDateTime(ptime(date(2024, 1, 5), hours(9) + minutes(3) + seconds(7))), "2024-Jan-05 09:03:07");
    EXPECT_EQ(formatDateTime(ptime(date(2024, 1, 5), milliseconds(1500))), "2024-Jan-05 00:00:01.500000");
    EXPECT_EQ(formatDateTime(ptime(not_a_date_time)), "not-a-date-time");
}

TEST(Exceptions, eachClassPrefixesItsMessageAndCopies)
{
    using namespace Quolen::Exceptions;
    const JsonException json("abc");
    // A copy of an exception keeps its prefixed message.
    const JsonException copy = json;
    EXPECT_STREQ(json.what(), "Error at Json: abc");
    EXPECT_STREQ(copy.what(), "Error at Json: abc");
    EXPECT_STREQ(TransactionNotFound("x").what(), "Error at Command Controller: x");
    EXPECT_STREQ(CommandException("x").what(), "Error at Command: x");
    EXPECT_STREQ(ConfigurationServerException("x").what(), "Error at Server Configuration: x");
    try {
        throw CommandException("boom");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error at Command: boom");
    }
}

// what() is a C string and ends at a NUL; the text an answer carries keeps every byte.
TEST(Exceptions, messageOfKeepsEveryByte)
{
    using namespace Quolen::Exceptions;
    const std::string withNul("a\0b", 3);
    // Each case throws through a std::function, so that messageOf always receives a std::exception
    // reference, whatever the thrown class.
    const struct {
        const char* what;
        std::string expected;
        std::function<void()> raise;
    } cases[] = {
        {"own exception", "Error at Json: " + withNul, [&] { throw JsonException(withNul); }},
        {"subclass caught as base", "Error at Command Controller: " + withNul, [&] { throw TransactionNotFound(withNul); }},
        {"standard exception", "a", [&] { throw std::runtime_error(withNul); }},
    };
    // For the library's own exceptions messageOf keeps every byte after the NUL. A standard
    // exception gives only its what(), which ends at the NUL and so yields "a".
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.what;
        } catch (const std::exception& e) {
            EXPECT_EQ(messageOf(e), c.expected) << c.what;
        }
    }
    EXPECT_EQ(makeErrorAnswer(messageOf(JsonException(withNul))), "{\"error\":\"Error at Json: a\\u0000b\"}\n");
}
