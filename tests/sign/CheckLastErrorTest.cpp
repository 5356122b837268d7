// The thread's last platform error turned into the platform exception, or accepted.
#include "support/TestHelpers.hpp"

#include "platform/ErrorText.hpp"
#include "sign/CheckLastError.hpp"
#include "sign/SignExceptions.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quolen::sign;
using QuolenTest::messageOf;

namespace {

TEST(CheckLastError, noErrorMeansSuccessWhateverTheCallerExpected)
{
    Quolen::Platform::setLastError(0);
    EXPECT_NO_THROW(checkLastError({}, "CertOpenSystemStore"));
}

TEST(CheckLastError, acceptedCodesPassQuietlyAndAreReset)
{
    // The second argument is the text the error reports; the negative code is cast to the unsigned
    // type the accepted list holds, so the two compare equal.
    Quolen::Platform::setLastError(-8099, "Some store condition");
    EXPECT_NO_THROW(checkLastError({ENOENT, static_cast<std::uint32_t>(-8099)}, "CertEnumCertificatesInStore"));
    EXPECT_EQ(Quolen::Platform::lastError(), 0);
}

TEST(CheckLastError, otherCodesThrowTheirTextWithTheFunctionName)
{
    Quolen::Platform::setLastError(ENOENT);
    // The thrown path also leaves the error back at 0, and the message is the error's own text
    // followed by the function name in parentheses.
    EXPECT_EQ(messageOf<CapiException>([] { checkLastError({EACCES}, "CertOpenSystemStore"); }),
              "No such file or directory (CertOpenSystemStore)");
    EXPECT_EQ(Quolen::Platform::lastError(), 0);

    // A text ending in a line break loses it.
    Quolen::Platform::setLastError(-8098, "The store broke.\r\n");
    EXPECT_EQ(messageOf<CapiException>([] { checkLastError({}, "PFXImportCertStore"); }),
              "The store broke. (PFXImportCertStore)");
}

} // namespace
