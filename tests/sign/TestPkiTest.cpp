// The shared test PKI builds what it promises, as the openssl command reads it.
#include "support/TestPki.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace QuolenTest;

TEST(TestPki, chainVerifiesWithTheOpensslCommandAndOddCertificatesLookAsPromised)
{
    TempDir dir;
    TestPki& pki = TestPki::shared();
    pki.writeAll(dir.path());
    const std::string folder = dir.path().string() + "/";

    // root <- intermediate <- issuing <- person, as an independent verifier sees it.
    writeFile(dir / "chain.pem", pki.intermediate().pem() + pki.issuing().pem());
    EXPECT_NE(opensslOutput("verify -CAfile " + folder + "root.pem -untrusted " + folder + "chain.pem " + folder
                         + "person.pem")
                  .find("OK"),
              std::string::npos);

    const std::string person = opensslOutput("x509 -noout -text -in " + folder + "person.pem");
    EXPECT_NE(person.find("2.16.76.1.3.1"), std::string::npos) << person;
    EXPECT_NE(person.find("Policy: 2.16.76.1.2.1.6"), std::string::npos) << person;

    EXPECT_NE(opensslOutput("x509 -noout -text -in " + folder + "versionOne.pem").find("Version: 1"),
              std::string::npos);
    EXPECT_NE(opensslOutput("x509 -noout -serial -in " + folder + "serial00A1.pem").find("serial=A1"),
              std::string::npos);
    EXPECT_NE(opensslOutput("asn1parse -inform DER -in " + folder + "utcTime1999.der").find("UTCTIME           :990101000000Z"),
              std::string::npos);
    EXPECT_NE(opensslOutput("asn1parse -inform DER -in " + folder + "generalizedTime2050.der")
                  .find("GENERALIZEDTIME   :20500101000000Z"),
              std::string::npos);
    EXPECT_NE(opensslOutput("x509 -noout -subject -nameopt RFC2253 -in " + folder + "twoCommonNames.pem")
                  .find("CN=Second Name,CN=First Name,"),
              std::string::npos);
}

TEST(TestPki, pkcs12OpensWithItsPasswordOnly)
{
    TempDir dir;
    TestPki& pki = TestPki::shared();
    writePkcs12(dir / "person.pfx", pki.person(), "s3cret", {&pki.issuing(), &pki.intermediate()}, "person");
    const std::string file = (dir / "person.pfx").string();
    EXPECT_NE(opensslOutput("pkcs12 -in " + file + " -passin pass:s3cret -nokeys -info").find("BEGIN CERTIFICATE"),
              std::string::npos);
    EXPECT_NE(opensslOutput("pkcs12 -in " + file + " -passin pass:wrong -nokeys").find("invalid password"),
              std::string::npos);
}
