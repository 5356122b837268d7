// Native-messaging readers and writers on real streams: framing, bounds and broken frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tools/ReadStrategy.hpp"
#include "tools/WriteStrategy.hpp"

using namespace Quolen::Tools;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File streamWith(const std::string& bytes)
{
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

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
    const std::string body(3 * 65536 + 17, 'x');
    File input = streamWith(prefix(static_cast<std::uint32_t>(body.size())) + body);
    ReadFromConsoleChrome reader(input.get());
    EXPECT_EQ(reader.read(), body);
    EXPECT_TRUE(reader.readError().empty());
}

// A browser keeps the pipe open after its message: a frame shorter than its prefix must end
// in an error after a silence, not wait for bytes that never come.
TEST(ReadStrategy, silentOpenPipeEndsTheRead)
{
    struct Case {
        const char* what;
        const char* command;
        std::string message;
        std::string errorStart;
    };
    const Case cases[] = {
        {"short body", "printf '\\005\\000\\000\\000ab'; exec sleep 1", "", "Truncated message: 5 bytes announced, 2 received (no more"},
        {"nothing sent", "exec sleep 1", "", "No message arrived within 200 ms"},
        {"whole frame, pipe still open", "printf '\\002\\000\\000\\000{}'; exec sleep 1", "{}", ""},
    };
    for (const Case& c : cases) {
        std::FILE* pipe = ::popen(c.command, "r");
        ASSERT_NE(pipe, nullptr);
        ReadFromConsoleChrome reader(pipe, std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.read(), c.message) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << c.what;
        EXPECT_EQ(reader.readError().rfind(c.errorStart, 0), 0u) << c.what << ": " << reader.readError();
        EXPECT_EQ(reader.readError().empty(), c.errorStart.empty()) << c.what;
        ::pclose(pipe);
    }
}

TEST(ReadStrategy, ieReaderReadsNothing)
{
    ReadFromConsoleIE reader;
    EXPECT_EQ(reader.read(), "");
}

TEST(WriteStrategy, chromeWritesLittleEndianPrefixThenBytes)
{
    File output(std::tmpfile());
    WriteConsoleChrome writer(output.get());
    const std::string answer = "{\"a\":\"bcd\"}\n";
    EXPECT_EQ(writer.write(answer), answer);
    EXPECT_EQ(contentOf(output.get()), std::string("\x0C\x00\x00\x00", 4) + answer);
}

TEST(WriteStrategy, firefoxAndIeWriteBytesWithoutPrefix)
{
    File firefoxOut(std::tmpfile());
    File ieOut(std::tmpfile());
    WriteConsoleFireFox(firefoxOut.get()).write("a\nb");
    WriteConsoleIE(ieOut.get()).write("a\nb");
    EXPECT_EQ(contentOf(firefoxOut.get()), "a\nb");
    EXPECT_EQ(contentOf(ieOut.get()), "a\nb");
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

    for (const char* marker : {"-chrome", "CHROME", "-CHROME ", ""}) {
        EXPECT_EQ(std::unique_ptr<ReadStrategy>(createReadStrategy(marker)), nullptr) << marker;
        EXPECT_EQ(std::unique_ptr<WriteStrategy>(createWriteStrategy(marker)), nullptr) << marker;
    }
}
