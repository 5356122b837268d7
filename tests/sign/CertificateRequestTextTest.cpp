// The text checks of certificate requests: e-mail pattern, IP address lists, registeredID definitions.
#include "sign/CertificateRequestText.hpp"
#include "sign/EmailAddress.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace quolen::sign;

// Each row is checked on its own and streams its address into any failure, so a failing row names
// itself; a second @, text after a space, the empty string and an octet of 256 must all be
// refused.
TEST(EmailAddressTest, matchesOnlyWholeLowerCaseAddresses)
{
    struct Case {
        std::string address;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"fulano@example.com.br", true},
        {"first.last+tag@sub-domain.example.org", true},
        {"a@[192.168.0.1]", true},
        {"\"quoted\"@example.com", true},
        {"Fulano@example.com", false},  // upper case is outside the pattern
        {"fulano@Example.com", false},
        {"fulano@localhost", false},    // the domain needs a dot
        {"fulano@@example.com", false},
        {"fulano@example.com trailing", false},
        {"", false},
        {"a@[256.1.1.1]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidEmailAddress(c.address), c.valid) << c.address;
    }
}

TEST(EmailAddressTest, hugeAddressIsRefusedWithoutExhaustingTheStack)
{
    // The regular-expression engine recurses per character: a long enough text
    // crashes it, so length is checked first.
    const std::string longest = std::string(kMaxEmailAddressLength - 12, 'a') + "@example.com";
    // longest is exactly kMaxEmailAddressLength bytes, since "@example.com" has 12 characters; one
    // more letter in front puts it one byte over, so the pair pins the limit from both sides.
    EXPECT_TRUE(isValidEmailAddress(longest));
    EXPECT_FALSE(isValidEmailAddress("a" + longest));
    // At a million bytes the pattern would overflow the stack, so this expectation only returns at
    // all if the length is refused first.
    EXPECT_FALSE(isValidEmailAddress(std::string(1000000, 'a') + "@example.com"));
}

TEST(IpAddressOctetsTest, addressesAndMasksBecomeNetworkOrderBytes)
{
    EXPECT_EQ(ipAddressOctets("192.168.10.1"), (std::vector<unsigned char>{192, 168, 10, 1}));
    // An address with a mask gives eight bytes: the address's four, then the mask's four, each in
    // the order written.
    EXPECT_EQ(ipAddressOctets("10.0.0.0/255.255.0.0"),
              (std::vector<unsigned char>{10, 0, 0, 0, 255, 255, 0, 0}));
    EXPECT_EQ(ipAddressOctets("0.0.0.0"), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(IpAddressOctetsTest, textThatIsNotAnAddressIsRefused)
{
    // Refused forms: empty text, a doubled or dangling slash, an octet over 255, three or five
    // parts, a leading zero, a sign, letters, a space at either end, IPv6 text and an empty part.
    for (const std::string bad : {"", "10.0.0.0//255.0.0.0", "10.0.0.0/", "256.1.1.1", "1.2.3", "1.2.3.4.5",
                                  "01.2.3.4", "1.2.3.-4", "a.b.c.d", " 1.2.3.4", "1.2.3.4 ", "::1", "1..2.3"}) {
        EXPECT_THROW(ipAddressOctets(bad), std::invalid_argument) << bad;
    }
    // The message quotes the refused part whole up to 1 KiB, else its first KiB, marked as cut.
    struct Case {
        std::string address;
        std::string message;
    };
    const std::string longPart(3000, '9');
    // In the first row the refused part is what follows the slash, exactly 1024 bytes, so it is
    // quoted whole; the 3000-byte text keeps its first 1024 bytes and names its full size.
    for (const Case& c : std::vector<Case>{
             {"10.0.0.1/" + std::string(1024, 'x'), "Invalid IPv4 address: \"" + std::string(1024, 'x') + "\""},
             {longPart, "Invalid IPv4 address: \"" + longPart.substr(0, 1024) + " ... [cut: 3000 bytes in all]\""}}) {
        try {
            ipAddressOctets(c.address);
            ADD_FAILURE() << "accepted " << c.address.size() << " bytes";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

TEST(SplitRegisteredIdTest, needsExactlyThreeParts)
{
    const auto parts = splitRegisteredId("1.3.6.1.4.1.99999.1=quolenTest=Quolen test object");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ((*parts)[0], "1.3.6.1.4.1.99999.1");
    EXPECT_EQ((*parts)[1], "quolenTest");
    EXPECT_EQ((*parts)[2], "Quolen test object");

    // Only exactly two '=' give a value: one, two or four parts are refused, while empty parts are
    // not checked here.
    EXPECT_FALSE(splitRegisteredId("1.3.6.1.4.1.99999.1").has_value());
    EXPECT_FALSE(splitRegisteredId("1.3.6.1.4.1.99999.1=short").has_value());
    EXPECT_FALSE(splitRegisteredId("1.2.3=a=b=c").has_value());
    EXPECT_TRUE(splitRegisteredId("==").has_value());  // three empty parts: refused later by OpenSSL
}
