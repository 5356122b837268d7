// Every answer the real Kestrelhost writes is UTF-8 JSON, checked by an outside reader (perl's
// strict UTF-8 decoding and JSON::PP): bytes that are no UTF-8 in a text the host repeats become
// U+FFFD, and answers that are UTF-8 already go out byte for byte as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostProcess.hpp"
#include "support/ShellCommand.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

using QuolenTest::HostProcess;
using QuolenTest::HostRun;

namespace {

const std::string notFound = "Error at Command Controller: Transaction not found - ";
const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// The request for the transaction whose name is given as the bytes of a JSON string's content.
std::string requestNamed(const std::string& jsonName)
{
    return R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":")" + jsonName
        + R"(","vesion":"1"}})";
}

// What a strict reader makes of the answer: the JSON string it holds, in UTF-8; a test failure
// when the bytes are no UTF-8 or no JSON string.
std::string strictReading(const std::string& frame)
{
    const QuolenTest::TempDir dir;
    QuolenTest::putFile(dir / "answer", frame);
    QuolenTest::putFile(dir / "read.pl",
                        "use strict; use Encode; use JSON::PP;\n"
                        "local $/; binmode STDIN; binmode STDOUT;\n"
                        "my $text = Encode::decode('UTF-8', <STDIN>, Encode::FB_CROAK);\n"
                        "my $value = JSON::PP->new->allow_nonref->decode($text);\n"
                        "die 'no string' if ref $value;\n"
                        "print Encode::encode('UTF-8', $value);\n");
    const QuolenTest::ShellCommandResult read = QuolenTest::runShellCommand(
        "perl " + QuolenTest::shellQuoted((dir / "read.pl").string()) + " < "
        + QuolenTest::shellQuoted((dir / "answer").string()));
    EXPECT_EQ(read.status, 0) << read.output;
    return read.output;
}

} // namespace

TEST(Utf8Answer, bytesThatAreNoUtf8ArriveAsReplacementCharacters)
{
    struct Case {
        const char* what;
        std::string jsonName; // as the request carries it
        std::string received; // the answer's text, as the strict reader gives it
    };
    const std::vector<Case> cases = {
        {"Latin-1 bytes", "\xE9t\xE9", notFound + replacement + "t" + replacement},
        // The JSON reader turns the escape of a lone surrogate into three bytes that are no UTF-8.
        {"lone surrogate escape", "x\\udc00", notFound + "x" + replacement + replacement + replacement},
        {"truncated sequence", "a\xE2\x82", notFound + "a" + replacement + replacement},
        // Cutting the name at 1 KiB splits the character; its first byte alone is no UTF-8.
        {"character cut by the excerpt", std::string(1023, 'a') + "\xC3\xA3" + std::string(2000, 'b'),
         notFound + std::string(1023, 'a') + replacement + " ... [cut: 3025 bytes in all]"},
    };
    for (const Case& c : cases) {
        HostProcess host;
        const HostRun run = host.runMessage(requestNamed(c.jsonName));
        ASSERT_TRUE(run.frameComplete) << c.what << ": " << run.errorOutput;
        EXPECT_EQ(strictReading(run.frame), c.received) << c.what;
    }
}

TEST(Utf8Answer, answersThatAreUtf8GoOutByteForByte)
{
    const std::string utf8Name = "S\xC3\xA3o Paulo \xF0\x9F\x94\x91";
    const std::string latin1Name = "\xE9t\xE9";
    struct Case {
        const char* what;
        std::string request;
        std::string frame;
    };
    const std::vector<Case> cases = {
        {"UTF-8 name", requestNamed(utf8Name), "\"" + notFound + utf8Name + "\"\n"},
        // A base64 request gets the base64 of the answer's own bytes, as before.
        {"base64 request", QuolenTest::base64Of(requestNamed(latin1Name)),
         "\"" + QuolenTest::base64Of(notFound + latin1Name) + "\"\n"},
    };
    for (const Case& c : cases) {
        HostProcess host;
        const HostRun run = host.runMessage(c.request);
        ASSERT_TRUE(run.frameComplete) << c.what << ": " << run.errorOutput;
        EXPECT_EQ(run.frame, c.frame) << c.what;
        strictReading(run.frame);
    }
}
