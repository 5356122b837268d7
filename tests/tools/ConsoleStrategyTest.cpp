// Native-messaging readers and writers on real streams: framing, bounds and broken frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <json/json.h>

#include "tools/ReadStrategy.hpp"
#include "tools/WriteStrategy.hpp"

using namespace Quolen::Tools;

namespace {

// Deleter for unique_ptr, so every temporary stream is closed when its test scope ends.
// std::tmpfile's file is removed once it is closed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Rewinds after writing, so that the reader under test starts at the first byte and not at the
// end.
File streamWith(const std::string& bytes)
{
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

// Rewinds first because a writer leaves the position at the end of what it wrote.
std::string contentOf(std::FILE* file)
{
    std::rewind(file);
    std::string out;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.append(buffer, n);
    }
    return out;
}

// Builds the four-byte little-endian length prefix of a native-messaging frame. For example,
// prefix(5) gives the bytes 05 00 00 00.
std::string prefix(std::uint32_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

} // namespace

TEST(ReadStrategy, framedMessagesAndBrokenFrames)
{
    struct Case {
        const char* what;
        std::string input;
        std::string message;
        bool isError;
    };
    // Bytes after a complete frame are not part of the message. A zero length gives an empty
    // message without error, while empty input is no error. A prefix of only two bytes is an
    // error. Both lengths beyond the cap are refused even though no body of that size follows.
    const Case cases[] = {
        {"whole frame", prefix(5) + "{\"a\"}" + "trailing", "{\"a\"}", false},
        {"binary bytes kept", prefix(4) + std::string("a\r\n\0", 4), std::string("a\r\n\0", 4), false},
        {"zero length", prefix(0) + "junk", "", false},
        {"no input", "", "", false},
        {"short prefix", std::string("\x05\x00", 2), "", true},
        {"truncated body", prefix(5) + "{\"a", "", true},
        {"beyond the cap", prefix(0xFFFFFFFFu), "", true},
        {"one past the cap", prefix(maxMessageLength + 1) + "{}", "", true},
    };
    // The Firefox reader gets its own stream because the Chrome reader has already consumed the
    // first one. Only the Chrome reader's readError is checked.
    for (const auto& c : cases) {
        File input = streamWith(c.input);
        ReadFromConsoleChrome chrome(input.get());
        EXPECT_EQ(chrome.read(), c.message) << c.what;
        EXPECT_EQ(!chrome.readError().empty(), c.isError) << c.what << ": " << chrome.readError();

        File again = streamWith(c.input);
        ReadFromConsoleFireFox firefox(again.get());
        EXPECT_EQ(firefox.read(), c.message) << c.what;
    }
}

TEST(ReadStrategy, largeMessageAcrossManyChunks)
{
    // 3 * 65536 + 17 = 196625 bytes: more than three whole 64 KiB pieces plus a remainder, so the
    // reader has to append several reads to one message.
    const std::string body(3 * 65536 + 17, 'x');
    File input = streamWith(prefix(static_cast<std::uint32_t>(body.size())) + body);
    ReadFromConsoleChrome reader(input.get());
    EXPECT_EQ(reader.read(), body);
    EXPECT_TRUE(reader.readError().empty());
}

// A browser keeps the pipe open after its message: a frame shorter than its prefix must end
// in an error after a silence, or once the whole frame took too long, not wait for bytes that
// never come. Before the first byte the reader waits as long as the pipe is open.
TEST(ReadStrategy, openPipeBoundsAFrameOnceItHasBegun)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        const char* command;
        FrameTimeLimits limits;
        std::string message;
        std::string errorStart;
        milliseconds endsBefore; ///< the read must not wait for the writer to go away
    };
    // The first field is the silence limit and the second the limit for the whole frame, as the
    // trickling case shows: its 1 s silence is never reached, but its 400 ms frame limit is.
    const FrameTimeLimits shortSilence{milliseconds(200), milliseconds(60000)};
    // The printf octal escapes write the prefix: \005 announces 5 bytes and \024 announces 20.
    // "exec sleep 1" keeps the pipe open after the bytes are sent, so an endsBefore of 900 ms
    // shows that the read did not wait for end of file. The cases with a 0.6 s delay before any
    // byte show that the silence limit only starts once a frame has begun.
    const Case cases[] = {
        {"short body", "printf '\\005\\000\\000\\000ab'; exec sleep 1", shortSilence, "",
         "Truncated message: 5 bytes announced, 2 received (no more bytes within 200 ms)", milliseconds(900)},
        {"whole frame, pipe still open", "printf '\\002\\000\\000\\000{}'; exec sleep 1", shortSilence, "{}", "",
         milliseconds(900)},
        {"first byte long after the silence limit", "sleep 0.6; printf '\\002\\000\\000\\000{}'; exec sleep 1",
         shortSilence, "{}", "", milliseconds(1500)},
        {"nothing sent before the pipe closes", "exec sleep 0.6", shortSilence, "", "", milliseconds(1500)},
        // One byte every 100 ms never trips a 1 s silence, but the frame as a whole takes 2 s.
        {"bytes trickling in beyond the frame limit",
         "printf '\\024\\000\\000\\000'; i=0; while [ $i -lt 20 ]; do printf x; sleep 0.1; i=$((i+1)); done",
         FrameTimeLimits{milliseconds(1000), milliseconds(400)}, "",
         "Truncated message: 20 bytes announced, ", milliseconds(1500)},
    };
    for (const Case& c : cases) {
        // popen runs the command through the shell, and the reader reads its standard output as a
        // FILE*.
        std::FILE* pipe = ::popen(c.command, "r");
        ASSERT_NE(pipe, nullptr);
        ReadFromConsoleChrome reader(pipe, c.limits);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.read(), c.message) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.endsBefore) << c.what;
        // rfind(prefix, 0) == 0 checks that the error starts with errorStart. An empty errorStart
        // matches any error, so the next line separately requires that there is no error at all
        // when none is expected.
        EXPECT_EQ(reader.readError().rfind(c.errorStart, 0), 0u) << c.what << ": " << reader.readError();
        EXPECT_EQ(reader.readError().empty(), c.errorStart.empty()) << c.what << ": " << reader.readError();
        ::pclose(pipe);
    }
}

TEST(ReadStrategy, ieReaderReadsNothing)
{
    // The IE reader is built without a stream and returns an empty message.
    ReadFromConsoleIE reader;
    EXPECT_EQ(reader.read(), "");
}

TEST(WriteStrategy, chromeWritesLittleEndianPrefixThenBytes)
{
    File output(std::tmpfile());
    WriteConsoleChrome writer(output.get());
    // The answer is 12 bytes long, so the expected prefix is 0C 00 00 00, low byte first.
    const std::string answer = "{\"a\":\"bcd\"}\n";
    EXPECT_EQ(writer.write(answer), answer);
    EXPECT_EQ(contentOf(output.get()), std::string("\x0C\x00\x00\x00", 4) + answer);
}

TEST(WriteStrategy, firefoxAndIeWriteBytesWithoutPrefix)
{
    File firefoxOut(std::tmpfile());
    File ieOut(std::tmpfile());
    // The Firefox and IE writers put the bytes out as they are. The line break inside the array
    // shows that nothing is framed or changed.
    WriteConsoleFireFox(firefoxOut.get()).write("[1,\n2]");
    WriteConsoleIE(ieOut.get()).write("[1,\n2]");
    EXPECT_EQ(contentOf(firefoxOut.get()), "[1,\n2]");
    EXPECT_EQ(contentOf(ieOut.get()), "[1,\n2]");
}

// Browsers drop whatever is no JSON, and anything beyond 1 MiB, without telling the page.
TEST(WriteStrategy, browserGetsJsonWithinTheSizeLimit)
{
    const std::string notFound = "Error at Command Controller: Transaction not found - Foo";
    // Seven bytes: 'a', NUL, a quote, a backslash, the two-byte UTF-8 ã and a line feed. Each
    // needs different handling when it is wrapped as a JSON string.
    const std::string binary("a\0\"\\\xC3\xA3\n", 7);
    struct Case {
        const char* what;
        std::string text;
        std::string written;
    };
    // Text that is a single JSON value goes out unchanged. Anything else, including a comment
    // after valid JSON, a trailing comma or two documents, is wrapped as one JSON string with a
    // final line feed. The "at the limit" case is two quotes plus maxAnswerLength - 2 characters,
    // exactly maxAnswerLength bytes.
    const Case cases[] = {
        {"compact object", "{\"a\":1}\n", "{\"a\":1}\n"},
        {"a JSON string", "\"x\"", "\"x\""},
        {"a JSON number", "42", "42"},
        {"plain text", notFound, "\"" + notFound + "\"\n"},
        {"base64 text", "YWJj", "\"YWJj\"\n"},
        {"empty text", "", "\"\"\n"},
        {"NUL, quote, backslash, non-ASCII", binary, "\"a\\u0000\\\"\\\\\xC3\xA3\\n\"\n"},
        {"comment after JSON", "{\"a\":1} // c", "\"{\\\"a\\\":1} // c\"\n"},
        {"trailing comma", "[1,]", "\"[1,]\"\n"},
        {"two documents", "{}{}", "\"{}{}\"\n"},
        {"JSON at the limit", "\"" + std::string(maxAnswerLength - 2, 'a') + "\"",
         "\"" + std::string(maxAnswerLength - 2, 'a') + "\""},
    };
    for (const Case& c : cases) {
        const std::string written = browserAnswer(c.text);
        EXPECT_EQ(written, c.written) << c.what;
        // What the page receives: the answer itself, or the answer's text as a JSON string.
        Json::CharReaderBuilder strict;
        // Strict mode refuses comments, trailing commas and extra text. strictRoot is then relaxed
        // so that a bare string or number counts as a document.
        Json::CharReaderBuilder::strictMode(&strict.settings_);
        strict["strictRoot"] = false; // a browser takes any JSON value
        const std::unique_ptr<Json::CharReader> reader(strict.newCharReader());
        Json::Value received;
        ASSERT_TRUE(reader->parse(written.data(), written.data() + written.size(), &received, nullptr)) << c.what;
        // When the text was wrapped, decoding the written string must give back the original
        // bytes, NUL included.
        if (received.isString() && written != c.text) {
            EXPECT_EQ(received.asString(), c.text) << c.what;
        }
    }

    // The first text is valid JSON one byte over the limit. The second is plain text exactly at
    // the limit that grows past it once quoted. Both become an error object that states the limit.
    for (const std::string& tooLong : {"\"" + std::string(maxAnswerLength - 1, 'a') + "\"",
                                       std::string(maxAnswerLength, 'a')}) {
        const std::string written = browserAnswer(tooLong);
        EXPECT_EQ(written.rfind("{\"error\":\"Answer too long: ", 0), 0u) << written;
        EXPECT_NE(written.find("at most 1048576"), std::string::npos) << written;
    }

    File output(std::tmpfile());
    // The Chrome writer passes text through browserAnswer before framing it, so the prefix counts
    // the two added quotes and the line feed: notFound.size() + 3.
    EXPECT_EQ(WriteConsoleChrome(output.get()).write(notFound), "\"" + notFound + "\"\n");
    EXPECT_EQ(contentOf(output.get()), prefix(static_cast<std::uint32_t>(notFound.size() + 3)) + "\"" + notFound + "\"\n");
}

// A browser takes UTF-8 only: each stray byte becomes U+FFFD, in JSON answers and plain texts
// alike, before the size limit is applied.
TEST(WriteStrategy, browserGetsUtf8Only)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // The lone E9 byte becomes one U+FFFD. ED B0 80 is refused as UTF-8, so each of its three
    // bytes becomes its own U+FFFD. The valid ã is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"error\":\"a\xE9" "b\"}\n", "{\"error\":\"a" + fffd + "b\"}\n"},
        {"Transaction not found - \xED\xB0\x80", "\"Transaction not found - " + fffd + fffd + fffd + "\"\n"},
        {"{\"a\":\"S\xC3\xA3o\"}\n", "{\"a\":\"S\xC3\xA3o\"}\n"},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(browserAnswer(text), written);
    }
    // Within the limit before the replacement, beyond it after.
    const std::string grows = "\"" + std::string(maxAnswerLength - 3, 'a') + "\xFF\"";
    EXPECT_EQ(browserAnswer(grows).rfind("{\"error\":\"Answer too long: 1048578 bytes", 0), 0u);
}

TEST(ConsoleStrategyFactory, exactMarkersOnly)
{
    std::unique_ptr<ReadStrategy> chromeReader(createReadStrategy("-CHROME"));
    std::unique_ptr<ReadStrategy> firefoxReader(createReadStrategy("-FIREFOX"));
    std::unique_ptr<ReadStrategy> ieReader(createReadStrategy("-IE"));
    EXPECT_NE(dynamic_cast<ReadFromConsoleChrome*>(chromeReader.get()), nullptr);
    EXPECT_NE(dynamic_cast<ReadFromConsoleFireFox*>(firefoxReader.get()), nullptr);
    EXPECT_NE(dynamic_cast<ReadFromConsoleIE*>(ieReader.get()), nullptr);

    std::unique_ptr<WriteStrategy> chromeWriter(createWriteStrategy("-CHROME"));
    std::unique_ptr<WriteStrategy> firefoxWriter(createWriteStrategy("-FIREFOX"));
    std::unique_ptr<WriteStrategy> ieWriter(createWriteStrategy("-IE"));
    EXPECT_NE(dynamic_cast<WriteConsoleChrome*>(chromeWriter.get()), nullptr);
    EXPECT_NE(dynamic_cast<WriteConsoleFireFox*>(firefoxWriter.get()), nullptr);
    EXPECT_NE(dynamic_cast<WriteConsoleIE*>(ieWriter.get()), nullptr);

    // Markers match exactly. Lower case, a missing dash, a trailing blank or an empty marker all
    // give null from both factories.
    for (const char* marker : {"-chrome", "CHROME", "-CHROME ", ""}) {
        EXPECT_EQ(std::unique_ptr<ReadStrategy>(createReadStrategy(marker)), nullptr) << marker;
        EXPECT_EQ(std::unique_ptr<WriteStrategy>(createWriteStrategy(marker)), nullptr) << marker;
    }
}
