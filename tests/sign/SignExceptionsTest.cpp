// The signing library's exception texts and the OpenSSL error-queue conversion.
#include "sign/OpenSslError.hpp"
#include "sign/SignExceptions.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <functional>
#include <string>

using namespace quolen::sign;

namespace {

struct PrefixCase {
    std::function<std::string(const std::string&)> make;
    const char* prefix;
};

std::string whatOf(const std::exception& e)
{
    return e.what();
}

} // namespace

TEST(SignExceptions, areaExceptionsPrefixTheirTextAndAnEmptyTextLeavesThePrefix)
{
    const PrefixCase cases[] = {
        {[](const std::string& t) { return whatOf(InitException(t)); }, "Error - Initialization - "},
        {[](const std::string& t) { return whatOf(RepositoryLoginException(t)); }, "Error - Login repository - "},
        {[](const std::string& t) { return whatOf(SearchCertificateException(t)); },
         "Error - Searching certificates - "},
        {[](const std::string& t) { return whatOf(KeyGenerationException(t)); }, "Error - Generation key fail - "},
        {[](const std::string& t) { return whatOf(SignException(t)); }, "Error - Signing - "},
        {[](const std::string& t) { return whatOf(CertificateAddException(t)); }, "Error - Adding certificate - "},
        {[](const std::string& t) { return whatOf(SerializeException(t)); }, "Error - Serializing - "},
        {[](const std::string& t) { return whatOf(DecryptException(t)); }, "Error - Decrypt - "},
        {[](const std::string& t) { return whatOf(MemoryHardwareFullException(t)); },
         "Error - Memory Hardware Full - "},
        {[](const std::string& t) { return whatOf(DigitalCertiNotFoundException(t)); },
         "Error - Digital Certificate not found - "},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(c.make("cause"), std::string(c.prefix) + "cause");
        EXPECT_EQ(c.make(""), c.prefix);
    }
    EXPECT_STREQ(SignBaseException("No Slots Found").what(), "No Slots Found");
}

TEST(SignExceptions, areaExceptionsAreCaughtAsTheBaseAndCopyTheirMessage)
{
    try {
        throw SignException("inner");
    } catch (const SignBaseException& caught) {
        const SignBaseException copy = caught;
        EXPECT_STREQ(copy.what(), "Error - Signing - inner");
    }
}

TEST(SignExceptions, lowerLayerExceptionsAddTheFunctionOnlyWhenNamed)
{
    EXPECT_STREQ(ArchiveException("Memory allocation failure", "BIO_new").what(),
                 "Memory allocation failure (BIO_new)");
    EXPECT_STREQ(ArchiveException("Memory allocation failure", "").what(), "Memory allocation failure");
    EXPECT_STREQ(HardwareException(0xA0, "sign").what(), "CKR_PIN_INCORRECT (sign)");
    EXPECT_STREQ(HardwareException(0x200, "").what(), "(512)");
    EXPECT_STREQ(HardwareException(0x191, nullptr).what(), "(401)");
    EXPECT_EQ(HardwareException(0x31, "makeKeyPair").returnValue(), 0x31u);
    // Narrowed to the low byte, trimmed of the line break the system puts at the end.
    EXPECT_STREQ(CapiException(L"  Access is denied.\r\n", "CertOpenStore").what(), "Access is denied. (CertOpenStore)");
    EXPECT_STREQ(CapiException(std::wstring(L"Caf") + wchar_t(0x1E9), "").what(), "Caf\xE9");
}

TEST(SignExceptions, ckrNameNamesTheTableAndNumbersTheRest)
{
    const std::pair<unsigned long, const char*> cases[] = {
        {0x06, "CKR_FUNCTION_FAILED"},  {0x50, "CKR_FUNCTION_FAILED"},     {0x31, "CKR_DEVICE_MEMORY"},
        {0xA4, "CKR_PIN_LOCKED"},       {0x100, "CKR_USER_ALREADY_LOGGED_IN"}, {0x190, "CKR_CRYPTOKI_NOT_INITIALIZED"},
        {0x00, "(0)"},                  {0x191, "(401)"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(ckrName(value), name) << value;
    }
}

TEST(OpenSslError, throwsTheEarliestQueuedErrorAndLeavesTheQueueEmpty)
{
    EXPECT_NO_THROW(throwOpenSslError(false, "X509_new", "ignored"));

    ERR_clear_error();
    // A real failure puts OpenSSL's own text on the queue.
    EXPECT_EQ(EVP_get_digestbyname("no-such-digest"), nullptr);
    EVP_MD* missing = EVP_MD_fetch(nullptr, "no-such-digest", nullptr);
    ASSERT_EQ(missing, nullptr);
    try {
        throwOpenSslError(true, "EVP_MD_fetch", "fallback");
        FAIL() << "no exception";
    } catch (const ArchiveException& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("error:", 0), 0u) << text;
        EXPECT_NE(text.find(" (EVP_MD_fetch)"), std::string::npos) << text;
    }
    EXPECT_EQ(ERR_peek_error(), 0u);

    try {
        throwOpenSslError(true, "BIO_new", "Memory allocation failure");
        FAIL() << "no exception";
    } catch (const ArchiveException& e) {
        EXPECT_STREQ(e.what(), "Memory allocation failure (BIO_new)");
    }
}
