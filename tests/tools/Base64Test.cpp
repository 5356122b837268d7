// Base64 coding and the guards that decide whether a request or an answer is base64.
#include <gtest/gtest.h>

#include "tools/Base64.hpp"

using namespace Quolen::Tools;

namespace {

// Reinterprets the string's bytes as unsigned char and passes size() rather than stopping at a
// terminator, so a test vector may hold a NUL byte.
std::string encodeText(const std::string& text)
{
    return encodeBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Copies the decoded bytes into a std::string, keeping any NUL, so results can be compared with
// string literals.
std::string decodeText(const std::string& text)
{
    const auto bytes = decodeBase64(text);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// The last vector uses the bytes FF FE 00, which reach the '/' end of the alphabet and a NUL. Each
// pair is checked both ways: encoding the plain text and decoding the encoded text.
TEST(Base64, encodeMatchesRfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encodeText(plain), encoded) << plain;
        EXPECT_EQ(decodeText(encoded), plain) << encoded;
    }
}

// decodeBase64 is lenient. "YWJjZA" has no padding and still gives "abcd". In "YW Jj" the blank
// ends the input after "YW", which gives "a". A lone "Y" carries only six bits and gives nothing.
// The line break after "YWJj" drops "ZA==".
TEST(Base64, decodeStopsAtFirstForeignCharacter)
{
    EXPECT_EQ(decodeText("YWJjZA"), "abcd");
    EXPECT_EQ(decodeText("YW Jj"), "a");
    EXPECT_EQ(decodeText("Y"), "");
    EXPECT_EQ(decodeText("YWJj\nZA=="), "abc");
}

TEST(Base64, contentDecodingSkipsLineBreaksAndRefusesWhatWouldBeCut)
{
    // decodeBase64Content is the strict decoder: it skips CR and LF but throws
    // std::invalid_argument rather than returning a shortened result.
    const auto decodeContent = [](const std::string& text) {
        const auto bytes = decodeBase64Content(text);
        return std::string(bytes.begin(), bytes.end());
    };
    // Accepted: MIME-style and CRLF line breaks anywhere, padded or not.
    EXPECT_EQ(decodeContent("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(decodeContent("Zm9vY\nmE=\n"), "fooba");
    EXPECT_EQ(decodeContent("Zm9vYg"), "foob");
    EXPECT_EQ(decodeContent(""), "");

    struct Refused {
        std::string text;
        std::string message;
    };
    const Refused refused[] = {
        {"Zm9v YmFy", "Invalid character in base64 text"},   // a blank
        {"Zm9v-_Fy", "Invalid character in base64 text"},    // the URL alphabet
        {"Zg==Zm9v", "Invalid character in base64 text"},    // data after the padding
        {"Zm9vY", "Truncated base64 text"},                  // one character left over
        {"Zm9vYg=", "Truncated base64 text"},                // padding that does not complete
        {"Zm9v====", "Truncated base64 text"},
    };
    // ADD_FAILURE instead of FAIL, so that one accepted text does not hide the results of the
    // remaining cases.
    for (const auto& [text, message] : refused) {
        try {
            decodeBase64Content(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
}

// "Y=Wj" is not decoded because its second character is '=', and it comes back unchanged with the
// flag false. "YW=j" starts with two alphabet characters, so it is decoded leniently up to the '='
// and gives "a".
TEST(Base64, decodeIfBase64_needsTwoLeadingAlphabetCharacters)
{
    struct Case {
        std::string input;
        bool decoded;
        std::string text;
    };
    const Case cases[] = {
        {"YWJj", true, "abc"},
        {"Y=Wj", false, "Y=Wj"},
        {"YW=j", true, "a"},
        {"{\"transaction\":{}}", false, "{\"transaction\":{}}"},
        {"", false, ""},
        {"Y", false, "Y"},
    };
    for (const auto& c : cases) {
        const auto [flag, text] = decodeIfBase64(c.input);
        EXPECT_EQ(flag, c.decoded) << c.input;
        EXPECT_EQ(text, c.text) << c.input;
    }
}

// Only text that is base64 as a whole stays as it is. "YWJ" has a length that is not a multiple of
// four, and "Y===" and "YW=j" put padding where it cannot stand, so all three are encoded. Empty
// input counts as encoded and gives empty output.
TEST(Base64, encodeUnlessBase64_leavesWholeBase64TextAlone)
{
    struct Case {
        std::string input;
        bool encoded;
        std::string text;
    };
    const Case cases[] = {
        {"YWJj", false, "YWJj"},
        {"YQ==", false, "YQ=="},
        {"YWI=", false, "YWI="},
        {"abc", true, "YWJj"},
        {"YWJ", true, "WVdK"},
        {"", true, ""},
        {"Y===", true, "WT09PQ=="},
        {"YW=j", true, "WVc9ag=="},
        {"{\"a\":1}\n", true, encodeText("{\"a\":1}\n")},
    };
    for (const auto& c : cases) {
        const auto [flag, text] = encodeUnlessBase64(c.input);
        EXPECT_EQ(flag, c.encoded) << c.input;
        EXPECT_EQ(text, c.text) << c.input;
    }
}
