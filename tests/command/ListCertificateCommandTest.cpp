// ListCertificate through the real host over temporary NSS databases and a SoftHSM2 token: the
// descriptions of person, company and plain certificates checked against openssl, the parameter
// table, and the faults mended (a certificate without common name, the daylight bias).
#include "CertificateHost.hpp"

#include "command/ListCertificateCommand.hpp"
#include "platform/TimeZone.hpp"
#include "support/SoftHsmToken.hpp"
#include "tools/JsonHelpers.hpp"

#include "support/ScopedEnvironment.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

// The "NotFound" text of a success answer that lists nothing, matched byte for byte.
const std::string kNotFound = "Não existem certificados no respositório";

std::string listRequest(const std::string& members)
{
    return requestOf("ListCertificate", members);
}

/// The certificates of the answer, by "issuedTo", in name order.
std::vector<std::string> listedNames(const Json::Value& answer)
{
    // Sorting makes the comparison independent of the order the store returns certificates in.
    std::vector<std::string> names;
    for (const Json::Value& item : answer["success"]["detail"]) {
        names.push_back(item["issuedTo"].asString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const Json::Value& describedAs(const Json::Value& answer, const std::string& issuedTo)
{
    for (const Json::Value& item : answer["success"]["detail"]) {
        if (item["issuedTo"].asString() == issuedTo) {
            return item;
        }
    }
    // A missing name fails the test but still returns a reference, to a static empty value, so the
    // caller's comparisons go on without crashing.
    ADD_FAILURE() << issuedTo << " is not listed in " << answer.toStyledString();
    static const Json::Value none;
    return none;
}

Json::Value texts(const std::vector<std::string>& values)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& value : values) {
        array.append(value);
    }
    return array;
}

/// A standard certificate with a fixed serial and validity, so its description can be written out.
TestCertificate withFixedIdentity(CertificateOptions options, std::vector<unsigned char> serial)
{
    // A fixed serial and validity make the serial number and dates of the description known in
    // advance; only the fingerprint and DER are taken from openssl.
    options.serial = std::move(serial);
    options.notBefore = "20240101120000Z";
    // UTCTime with a two-digit year, read as 2030-01-01 00:00:00 UTC.
    options.notAfter = "300101000000Z";
    return issueCertificate(&TestPki::shared().issuing(), options, newRsaKey());
}

/// What sets one ICP-Brasil description apart from another.
struct IcpHolder {
    // The fields that differ between the person and company descriptions; everything else is
    // written out in icpDescription.
    std::string issuedTo;
    std::string serialNumber;
    std::string policyName;
    std::string email;
    std::string type;
    int certificateType;
    int holderKind;
};

/// The whole description of an ICP-Brasil certificate of withFixedIdentity, its fingerprint and
/// DER as openssl gives them. The host runs at UTC-03:00: the end of the validity moves to local
/// time, its begin stays as written.
Json::Value icpDescription(const TestCertificate& certificate, const IcpHolder& holder)
{
    Json::Value item(Json::objectValue);
    item["issuedTo"] = holder.issuedTo;
    item["issuedBy"] = "Quolen Test Issuing CA";
    item["issuedByFull"] = "CN=Quolen Test Issuing CA, OU=Quolen Test Authorities, O=Quolen Test";
    item["fingerprint"] = opensslFingerprint(certificate);
    item["validFrom"] = "2024-01-01 12:00:00";
    // 2030-01-01 00:00:00 UTC minus three hours gives 2029-12-31 21:00:00, while validFrom keeps
    // the written 12:00:00.
    item["validUntil"] = "2029-12-31 21:00:00";
    item["serialNumber"] = holder.serialNumber;
    item["Keyusage"] = texts({"Digital Signature", "Non-Repudiation", "Key Encipherment",
                              "TLS Web Client Authentication", "E-mail Protection"});
    item["ICPBrasilCertificatePolicy"] = texts({holder.policyName});
    item["Email"] = holder.email;
    item["Version"] = "3";
    item["IsICP"] = true;
    item["TypeRepository"] = holder.certificateType;
    item["Type"] = holder.type;
    // The holder data fields are expected present but empty for these test certificates.
    for (const char* holderData : {"DataNascimento", "CPF", "PIS", "RG", "OrgaoExpedidor", "UF"}) {
        item[holderData] = "";
    }
    item["TipoCertificado"] = holder.holderKind;
    // Both TipoCertificado and OIDDiretiva are expected to equal the holder kind: 1 for the
    // person, 2 for the company.
    item["OIDDiretiva"] = holder.holderKind;
    item["Base64Certificado"] = opensslBase64(certificate);
    return item;
}

} // namespace

TEST(ListCertificateHost, describesPersonCompanyAndPlainCertificatesOfTheUserStore)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    // Serial bytes 0A 1B 2C are expected as "A1B2C", with the leading zero digit dropped, while 7F
    // 00 01 keeps its inner zeros as "7F0001".
    const TestCertificate person = withFixedIdentity(TestPki::personOptions(), {0x0A, 0x1B, 0x2C});
    const TestCertificate company = withFixedIdentity(TestPki::companyOptions(), {0x7F, 0x00, 0x01});
    store.user.importWithKey(person, {&pki.issuing(), &pki.intermediate(), &pki.root()});
    store.user.importWithKey(company);
    // A version 1 certificate without extensions, listed as plain.
    store.user.importWithKey(pki.versionOne());
    // Without a key of its own a certificate is someone else's: not listed.
    store.user.addCertificate(pki.expired(), "someone else", ",,");

    // "CAPI" selects the user NSS database here.
    const Json::Value answer = store.answer(listRequest(R"(, "RepositoryType": "CAPI")"));

    const Json::Value& success = answer["success"];
    EXPECT_EQ("WebExtension", success["Service"]["strategy"].asString());
    EXPECT_EQ("1", success["Service"]["vesion"].asString());
    EXPECT_EQ("ListCertificate", success["transaction"]["name"].asString());
    EXPECT_EQ("1", success["transaction"]["vesion"].asString());
    // A non-empty listing carries no "NotFound" member.
    EXPECT_FALSE(success.isMember("NotFound"));
    ASSERT_EQ((std::vector<std::string>{"EMPRESA TESTE LTDA:12345678000199", "FULANO DE TAL:12345678901",
                                        "Version One User"}),
              listedNames(answer));

    EXPECT_EQ(icpDescription(person, {"FULANO DE TAL:12345678901", "A1B2C",
                                      "Política de Certificado Digital para Certificado de Assinatura Digital "
                                      "Tipo A1 - QUOLEN CD",
                                      "fulano@example.com", "PF", 1, 1}),
              describedAs(answer, "FULANO DE TAL:12345678901"));
    EXPECT_EQ(icpDescription(company, {"EMPRESA TESTE LTDA:12345678000199", "7F0001",
                                       "Política de Certificado de Assinatura Digital do Tipo A3 da AC QUOLEN SRF",
                                       "contato@example.com", "PJ", 3, 2}),
              describedAs(answer, "EMPRESA TESTE LTDA:12345678000199"));

    // No extensions: no key usages, no policies, no ICP-Brasil data.
    const Json::Value& plain = describedAs(answer, "Version One User");
    EXPECT_FALSE(plain.isMember("Keyusage"));
    EXPECT_FALSE(plain.isMember("ICPBrasilCertificatePolicy"));
    EXPECT_EQ("1", plain["Version"].asString());
    EXPECT_EQ(false, plain["IsICP"].asBool());
    // Without ICP-Brasil data the type falls back to "UNDEFINED" and every numeric code to 0.
    EXPECT_EQ("UNDEFINED", plain["Type"].asString());
    EXPECT_EQ(0, plain["TypeRepository"].asInt());
    EXPECT_EQ(0, plain["TipoCertificado"].asInt());
    EXPECT_EQ(0, plain["OIDDiretiva"].asInt());
    EXPECT_EQ(opensslFingerprint(pki.versionOne()), plain["fingerprint"].asString());
}

TEST(ListCertificateHost, answersEachParameterAsTheExtensionSendsIt)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    store.user.importWithKey(pki.person());
    store.user.importWithKey(pki.company());
    store.machine.importWithKey(pki.twoCommonNames());

    const std::string person = "FULANO DE TAL:12345678901";
    const std::string company = "EMPRESA TESTE LTDA:12345678000199";
    const std::string invalidType =
        "Error at Command: ListCertificate - validateTransaction - exception - Repository type argument is invalid";
    const std::string configureFailure = "Error at Command: ListCertificate - configureTransaction - exception - ";
    struct Case {
        std::string members;
        std::vector<std::string> listed; // empty: "NotFound" expected, unless error is set
        std::string error;
    };
    // The cases show the repository type matched in any case, the account name trimmed and matched
    // in any case, and "computer" selecting the machine database, which holds only the certificate
    // listed as "First Name". An unknown account or a missing or blank DyLibProvider fails in
    // configure, and a missing, empty or unknown repository type fails in validate.
    const std::vector<Case> cases = {
        {R"(, "RepositoryType": "capi")", {company, person}, ""},
        {R"(, "RepositoryType": "CAPI", "CertificatesAccount": "")", {company, person}, ""},
        {R"(, "RepositoryType": "CAPI", "CertificatesAccount": " computer ")", {"First Name"}, ""},
        {R"(, "RepositoryType": "CAPI", "CertificatesAccount": "ADMIN")", {},
         configureFailure + "Certificates Account argument is invalid"},
        {R"(, "RepositoryType": "Capi", "Filter": "fulano")", {person}, ""},
        {R"(, "RepositoryType": "CAPI", "Filter": "nobody")", {}, ""},
        // Software keys live in files that only the enrolment commands open: nothing to list.
        {R"(, "RepositoryType": "SOFTWARE")", {},
         "Error at Command: ListCertificate - executeTransaction - exception - Error - Searching certificates - "
         "PKCS#12's Content is empty or user was not logged in"},
        {R"(, "RepositoryType": "PKCS11")", {}, configureFailure + "DyLib Repository argument is invalid"},
        {R"(, "RepositoryType": "PKCS11", "DyLibProvider": "  ")", {},
         configureFailure + "DyLib Repository argument is invalid"},
        {"", {}, invalidType},
        {R"(, "RepositoryType": "")", {}, invalidType},
        {R"(, "RepositoryType": "Windows")", {}, invalidType},
    };
    // A case with an error checks only the error text; the other cases compare the sorted names
    // and, when nothing is listed, the "NotFound" shape.
    for (const Case& c : cases) {
        const Json::Value answer = store.answer(listRequest(c.members));
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, answer["error"].asString()) << c.members;
            continue;
        }
        EXPECT_EQ(c.listed, listedNames(answer)) << c.members;
        if (c.listed.empty()) {
            EXPECT_EQ(kNotFound, answer["success"]["NotFound"].asString()) << c.members;
            // A "NotFound" answer has no "detail" member at all, not an empty one.
            EXPECT_FALSE(answer["success"].isMember("detail")) << c.members;
            EXPECT_EQ("ListCertificate", answer["success"]["transaction"]["name"].asString()) << c.members;
        }
    }
}

TEST(ListCertificateHost, aCertificateWithoutCommonNameDoesNotHideTheOthers)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    // The certificate without a common name is imported first, so a listing that stopped at it
    // would miss the person.
    store.user.importWithKey(pki.noCommonName());
    store.user.importWithKey(pki.person());

    const Json::Value answer = store.answer(listRequest(R"(, "RepositoryType": "CAPI")"));

    EXPECT_EQ(std::vector<std::string>{"FULANO DE TAL:12345678901"}, listedNames(answer)) << answer;
    // The skipped certificate leaves a trace in the host log instead of in the answer.
    EXPECT_NE(std::string::npos, store.log().find("Name Entry Not Found")) << store.log();
}

TEST(ListCertificateHost, describesATokenCertificateAsTheStoreDoes)
{
    SoftHsmToken token;
    // The same person certificate goes to the token and to the user database, so both listings
    // must give identical descriptions.
    token.writeCertificateWithKey(TestPki::shared().person(), "01");
    CertificateHost store;
    store.user.importWithKey(TestPki::shared().person());

    const Json::Value fromToken = store.answer(listRequest(
        R"(, "RepositoryType": "pkcs11", "DyLibProvider": ")" + std::string(SoftHsmToken::modulePath) + "\""));
    const Json::Value fromStore = store.answer(listRequest(R"(, "RepositoryType": "CAPI")"));

    // Only one certificate on the token: the ASSERT stops before detail[0] is read from an empty
    // list.
    ASSERT_EQ(1u, fromToken["success"]["detail"].size()) << fromToken;
    EXPECT_EQ(fromStore["success"]["detail"], fromToken["success"]["detail"]);
    EXPECT_EQ(opensslBase64(TestPki::shared().person()),
              fromToken["success"]["detail"][0]["Base64Certificado"].asString());
}

TEST(ListCertificateHost, aModuleThatDoesNotLoadFailsInConfigure)
{
    CertificateHost store;
    const std::string error = store.error(listRequest(
        R"(, "RepositoryType": "PKCS11", "DyLibProvider": ")" + (store.dir / "missing.so").string() + "\""));
    // Only the prefix is checked: the error must come from configureTransaction, whatever the
    // loader's message.
    EXPECT_EQ(0u, error.find("Error at Command: ListCertificate - configureTransaction - ")) << error;
}

TEST(ListCertificateValidity, endMovesByTheDaylightBiasOnlyWhileDaylightTimeIsOn)
{
    using Quolen::Command::ListCertificateCommand;
    using Quolen::Platform::TimeZoneBias;
    struct Case {
        TimeZoneBias zone;
        std::string end;
        std::string local;
    };
    // Local end = end minus the bias, plus the daylight bias only while daylight time is on. 180
    // gives 21:00 the day before, 180 with -60 in daylight gives 22:00, -60 with -60 gives +2h,
    // 02:00. With -540, 15:00 plus nine hours would pass 9999-12-31 and stops at 23:59:59, while
    // 14:59:58 becomes 23:59:58. 01:00 minus three hours would fall before 1400 and stops at
    // 1400-01-01 00:00:00. A not-a-date-time end stays not-a-date-time.
    const std::vector<Case> cases = {
        {{180, 0, false}, "2030-01-01 00:00:00", "2029-12-31 21:00:00"},
        // A zone with daylight saving, outside it: the standard bias alone.
        {{180, -60, false}, "2030-01-01 00:00:00", "2029-12-31 21:00:00"},
        {{180, -60, true}, "2030-01-01 00:00:00", "2029-12-31 22:00:00"},
        {{-60, -60, true}, "2030-01-01 00:00:00", "2030-01-01 02:00:00"},
        {{180, -60, true}, "not-a-date-time", "not-a-date-time"},
        // Ends that the shift would carry out of the years a time can hold stop at their edge.
        {{-540, 0, false}, "9999-12-31 23:59:59", "9999-12-31 23:59:59"},
        {{-540, 0, false}, "9999-12-31 15:00:00", "9999-12-31 23:59:59"},
        {{-540, 0, false}, "9999-12-31 14:59:59", "9999-12-31 23:59:59"},
        {{-540, 0, false}, "9999-12-31 14:59:58", "9999-12-31 23:59:58"},
        {{180, 0, false}, "1400-01-01 01:00:00", "1400-01-01 00:00:00"},
        {{0, 0, false}, "9999-12-31 23:59:59", "9999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        // The override replaces the platform's zone lookup for the call below; it is reset after
        // the loop so later tests see the real zone.
        Quolen::Platform::overrideTimeZoneBias(c.zone);
        const boost::posix_time::ptime end =
            c.end == "not-a-date-time" ? boost::posix_time::ptime() : boost::posix_time::time_from_string(c.end);
        EXPECT_EQ(c.local, ListCertificateCommand::localValidityEnd(end))
            << c.end << " " << c.zone.biasMinutes << " " << c.zone.daylightBiasMinutes << " " << c.zone.daylightNow;
    }
    Quolen::Platform::overrideTimeZoneBias(std::nullopt);
}

// A certificate valid to the last second that X.509 can write is listed in every zone; east of
// UTC its end stays at that second instead of running past the year 9999.
TEST(ListCertificateHost, anEndAtTheLastYearIsListedInEveryZone)
{
    CertificateHost store;
    CertificateOptions options = TestPki::personOptions();
    // GeneralizedTime for the last second of 9999, the latest end X.509 can write.
    options.notAfter = "99991231235959Z";
    store.user.importWithKey(issueCertificate(&TestPki::shared().issuing(), options, newRsaKey()));
    // UTC and Tokyo keep the last second, Tokyo because nine hours east would run past 9999;
    // "<-03>3" is a POSIX zone three hours west, giving 20:59:59.
    const std::pair<std::string, std::string> zones[] = {
        {"UTC", "9999-12-31 23:59:59"},
        {"Asia/Tokyo", "9999-12-31 23:59:59"},
        {"<-03>3", "9999-12-31 20:59:59"},
    };
    for (const auto& [zone, validUntil] : zones) {
        // TZ is set for the host process only; the test process keeps its own zone.
        store.host.setEnvironment("TZ", zone);
        const Json::Value answer = store.answer(listRequest(R"(, "RepositoryType": "CAPI")"));
        ASSERT_EQ(1u, answer["success"]["detail"].size()) << zone << " " << answer << store.log();
        EXPECT_EQ(validUntil, answer["success"]["detail"][0]["validUntil"].asString()) << zone;
    }
    // Clamping must keep the certificate in the listing rather than drop it.
    EXPECT_EQ(std::string::npos, store.log().find("Certificate left out")) << store.log();
}

// "validUntil" moves by the offset the zone has now, whether its data call that offset standard
// or daylight time (Irish time calls its winter offset daylight time, with a negative saving).
TEST(ListCertificateHost, endMovesByTheOffsetInForceNow)
{
    CertificateHost store;
    store.user.importWithKey(withFixedIdentity(TestPki::personOptions(), {0x01}));
    // An Irish rule whose winter offset is called daylight time, a central European rule, and a
    // fixed +05:30 zone.
    for (const std::string zone : {"IST-1GMT0,M10.5.0,M3.5.0/1", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30"}) {
        long offsetSeconds = 0;
        {
            const ScopedEnvironment local("TZ", zone);
            tzset();
            const std::time_t now = std::time(nullptr);
            std::tm parts{};
            localtime_r(&now, &parts);
            offsetSeconds = parts.tm_gmtoff;
        }
        tzset();
        // tm_gmtoff is positive east of UTC, so the expected local end is the UTC end plus that
        // offset; for +05:30 it reads 2030-01-01 05:30:00.
        const auto end =
            boost::posix_time::time_from_string("2030-01-01 00:00:00") + boost::posix_time::seconds(offsetSeconds);
        store.host.setEnvironment("TZ", zone);
        const Json::Value answer = store.answer(listRequest(R"(, "RepositoryType": "CAPI")"));
        ASSERT_EQ(1u, answer["success"]["detail"].size()) << zone << " " << answer;
        // The ISO string's "T" at index 10 becomes a space to match the answer's format.
        EXPECT_EQ(boost::posix_time::to_iso_extended_string(end).replace(10, 1, " "),
                  answer["success"]["detail"][0]["validUntil"].asString())
            << zone;
    }
}
