// Values a page sent, repeated by error answers, through the real Kestrelhost: each keeps its
// first KiB, marked as cut, so a huge value gives its usual error and never a huge answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/HostProcess.hpp"

using QuolenTest::HostProcess;
using QuolenTest::HostRun;

namespace {

const std::string header = R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":")";

// What an error answer repeats of a value: all of it up to 1 KiB, else its first KiB and a mark.
std::string excerpt(const std::string& value)
{
    if (value.size() <= 1024) {
        return value;
    }
    return value.substr(0, 1024) + " ... [cut: " + std::to_string(value.size()) + " bytes in all]";
}

// A request that no JSON reader takes: a number beyond any double in the member "KeyLength".
struct NumberRequest {
    std::string text;
    std::string parserMessages; // jsoncpp's, which quote the token
};
NumberRequest withHugeNumber(std::size_t digits)
{
    const std::string prefix = header + R"(Ping","vesion":"1"},"KeyLength":)";
    const std::string number(digits, '9');
    return {prefix + number + "}", "* Line 1, Column " + std::to_string(prefix.size() + 1) + "\n  '" + number
                                       + "' is not a number.\n"};
}

std::string installA1(const std::string& certificate)
{
    return header + R"(InstallA1Certificate","vesion":"1"},"RepositoryType":"SOFTWARE","Alias":"z","CertificatePem":")"
        + certificate + "\"}";
}

// Any JSON value, the way a browser reads the answer.
Json::Value parsedAnswer(const std::string& frame)
{
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(frame.data(), frame.data() + frame.size(), &value, &errors))
        << errors << frame.substr(0, 200);
    return value;
}

} // namespace

TEST(ErrorExcerpt, eachValueAnErrorRepeatsKeepsItsFirstKibibyte)
{
    const std::string notValid = "] n\xEF\xBF\xBDo \xEF\xBF\xBD v\xEF\xBF\xBDlido";
    const std::string a1Error = "Error at Command: InstallA1CertificateCommand - validateTransaction - exception - "
                                "Base64 passado [";
    std::vector<std::string> certificates;
    for (std::size_t size : {std::size_t(8), std::size_t(100 * 1000), std::size_t(4 * 1024 * 1024)}) {
        std::string text;
        while (text.size() < size) {
            text += "QUJD";
        }
        certificates.push_back(text);
    }
    const NumberRequest smallNumber = withHugeNumber(400);
    const NumberRequest hugeNumber = withHugeNumber(100 * 1000);
    const std::string longName(100 * 1000, 'N');

    struct Case {
        const char* what;
        std::string request;
        Json::Value expected; // the whole answer as the browser reads it
    };
    std::vector<Case> cases;
    for (const std::string& certificate : certificates) {
        Json::Value answer;
        answer["error"] = a1Error + excerpt(certificate) + notValid;
        cases.push_back({"certificate text", installA1(certificate), answer});
    }
    for (const NumberRequest* number : {&smallNumber, &hugeNumber}) {
        Json::Value answer;
        answer["error"] = "Error at Json: Error while parsing request: " + excerpt(number->text) + "\n"
            + excerpt(number->parserMessages);
        cases.push_back({"number beyond a double", number->text, answer});
    }
    for (const std::string& name : {std::string("Foo"), longName}) {
        cases.push_back({"transaction name", header + name + R"(","vesion":"1"}})",
                         Json::Value("Error at Command Controller: Transaction not found - " + excerpt(name))});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.request.size()) + " bytes");
        HostProcess host;
        const HostRun run = host.runMessage(c.request);
        ASSERT_TRUE(run.frameComplete) << run.errorOutput;
        EXPECT_EQ(parsedAnswer(run.frame), c.expected) << run.frame.substr(0, 300);
        EXPECT_LT(run.frame.size(), 4096u);
    }
}
