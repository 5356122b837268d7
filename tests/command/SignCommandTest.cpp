// Sign through the real host over a temporary NSS database: raw RSA signatures checked with
// openssl, the parameter table, the criteria and base64 faults mended; and the token PIN flows
// with scripted dialogs on the in-process road.
#include "CertificateHost.hpp"
#include "EnrolmentFixtures.hpp"

#include "app/QuolenServiceApplication.hpp"
#include "support/LogCapture.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestHelpers.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace QuolenTest;

namespace {

// The literal is split after "\xBA" so that the next letter "d" is not read as one more
// hexadecimal digit of that escape. The embedded NUL is why the length comes from sizeof.
const char kBinaryBytes[] = "conte\xC3\xBA" "do\0\xFF\x80 bin\xC3\xA1rio";
const std::string kBinaryContent(kBinaryBytes, sizeof kBinaryBytes - 1);

/// A Sign request for a raw RSA signature of base64 contents by the certificate's fingerprint.
Json::Value rsaRequest(const TestCertificate& signer)
{
    // The Id is set as the number 1, and the answer returns it as the text "1".
    Json::Value request = signRequest(signer, "RSA", "detached", "base64", base64Text(kBinaryContent));
    request["Content"][0]["Id"] = 1;
    return request;
}

std::string textOf(const Json::Value& request)
{
    return Quolen::Tools::jsonToString(request);
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

/// base64 broken into lines of eight characters with CR LF, as some pages send it.
std::string withLineBreaks(const std::string& base64)
{
    // A CR LF follows every chunk of eight, the last and shorter one included. For example,
    // "abcdefghijkl" becomes "abcdefgh\r\nijkl\r\n".
    std::string broken;
    for (std::size_t i = 0; i < base64.size(); i += 8) {
        broken += base64.substr(i, 8) + "\r\n";
    }
    return broken;
}

} // namespace

TEST(SignHost, rawRsaSignaturesVerifyWithOpensslForEachHash)
{
    CertificateHost store;
    const TestCertificate& person = TestPki::shared().person();
    store.user.importWithKey(person);
    const std::string second = "segundo conteúdo, dividido em linhas pela página";

    struct Case {
        std::string hash;
        std::string digest; // what openssl verifies with
    };
    // "SHA512" and the empty hash both sign with sha256, as the digest openssl verifies with
    // shows.
    for (const Case& c : std::vector<Case>{{"SHA256", "sha256"}, {"SHA-256", "sha256"}, {"SHA1", "sha1"},
                                           {"SHA-1", "sha1"}, {"SHA512", "sha256"}, {"", "sha256"}}) {
        Json::Value request = rsaRequest(person);
        request["Hash"] = c.hash;
        // The fingerprint as a page may write it: upper case, blanks anywhere.
        request["Criterio"]["FingerPrint"] = " " + upperCase(person.fingerprint());
        // A second item with the text Id "b", carrying its content as base64 in CR LF lines.
        Json::Value item;
        item["Id"] = "b";
        item["Value"] = withLineBreaks(base64Text(second));
        request["Content"].append(item);

        const Json::Value answer = store.answer(textOf(request));

        const Json::Value& detail = answer["success"]["detail"];
        // Stops before detail[1] is read from an answer that holds fewer items.
        ASSERT_EQ(2u, detail.size()) << c.hash << " " << answer;
        EXPECT_EQ("Sign", answer["success"]["transaction"]["name"].asString());
        EXPECT_EQ("1", detail[0]["Id"].asString());
        EXPECT_EQ("b", detail[1]["Id"].asString());
        EXPECT_TRUE(opensslVerifiesSignature(person, c.digest, kBinaryContent, detail[0]["Value"].asString()))
            << c.hash;
        // Line breaks are skipped: the whole content is signed, not the part before the first break.
        EXPECT_TRUE(opensslVerifiesSignature(person, c.digest, second, detail[1]["Value"].asString())) << c.hash;
    }
}

// The hexadecimal text decodes to kBinaryContent, and openssl checks the signature against those
// bytes with sha256.
TEST(SignHost, hexadecimalContentIsTheBytesToSignWhenNoDigestIsApplied)
{
    CertificateHost store;
    const TestCertificate& person = TestPki::shared().person();
    store.user.importWithKey(person);
    Json::Value request = rsaRequest(person);
    request["applayDigest"] = "false";
    // hexOf is called without its second argument here, while the CMS tests pass true.
    request["Content"][0]["Value"] = hexOf(kBinaryContent);

    const Json::Value answer = store.answer(textOf(request));

    EXPECT_TRUE(opensslVerifiesSignature(person, "sha256", kBinaryContent,
                                         answer["success"]["detail"][0]["Value"].asString()))
        << answer;
}

// Each case changes one field of a valid RSA request and names the exact error text. The prefix
// shows whether validateTransaction or executeTransaction refused it.
TEST(SignHost, answersEachParameterAsTheExtensionSendsIt)
{
    CertificateHost store;
    const TestCertificate& person = TestPki::shared().person();
    store.user.importWithKey(person);

    const std::string validate = "Error at Command: Sign - validateTransaction - exception - ";
    const std::string execute = "Error at Command: Sign - executeTransaction - exception - ";
    const std::string onlyCapiAndPkcs11 = validate + "Transacao sign - Disponível apenas para repositórios CAPI e PKCS11";
    struct Case {
        std::string what;
        std::function<void(Json::Value&)> change;
        std::string error; // empty: a success answer
    };
    const std::vector<Case> cases = {
        {"software keys", [](Json::Value& r) { r["RepositoryType"] = "SOFTWARE"; }, onlyCapiAndPkcs11},
        {"lower-case type", [](Json::Value& r) { r["RepositoryType"] = "capi"; }, onlyCapiAndPkcs11},
        {"token without module", [](Json::Value& r) { r["RepositoryType"] = "PKCS11"; },
         validate + "Transacao sign - Parametro(DyLibProvider) e obrigatario com PKCS11"},
        {"encoding in other case", [](Json::Value& r) { r["Encoding"] = "Base64"; },
         validate + "StrEncoding argument is invalid"},
        {"CMS without hash",
         [](Json::Value& r) {
             r["Sign"] = "";
             r["Hash"] = "";
         },
         validate + "Transacao sign - Parametro(hash) e obrigatario com CMS"},
        {"no criterion", [](Json::Value& r) { r.removeMember("Criterio"); },
         validate + "in Json::Value::resolveReference(): requires objectValue"},
        {"empty criterion", [](Json::Value& r) { r["Criterio"] = Json::Value(Json::objectValue); },
         validate + "Critério deve conter um parâmetro (FingerPrint ou Serial Number) de pesquisa"},
        {"RSA of text", [](Json::Value& r) { r["Encoding"] = "text"; },
         execute + "Encoding field deve estar em base64"},
        {"no content", [](Json::Value& r) { r.removeMember("Content"); },
         execute + "Lista de contéudo deve conter um ou mais valores"},
        {"no applayDigest", [](Json::Value& r) { r.removeMember("applayDigest"); },
         execute + "in Json::Value::asCString(): requires stringValue"},
        {"a character that is no base64", [](Json::Value& r) { r["Content"][0]["Value"] = "QUJD@RA=="; },
         execute + "Invalid character in base64 text"},
        {"a cut base64 text", [](Json::Value& r) { r["Content"][0]["Value"] = "QUJDR"; },
         execute + "Truncated base64 text"},
        {"a text that is no hexadecimal",
         [](Json::Value& r) {
             r["applayDigest"] = "false";
             r["Content"][0]["Value"] = "0g";
         },
         execute + "Invalid hexadecimal text"},
    };
    for (const Case& c : cases) {
        Json::Value request = rsaRequest(person);
        c.change(request);
        // Compares only the "error" member. A missing member reads as the empty text.
        EXPECT_EQ(c.error, store.answer(textOf(request))["error"].asString()) << c.what;
    }

    // A signature kind that is neither CMS nor RSA signs nothing: the items keep their ids.
    Json::Value other = rsaRequest(person);
    other["Sign"] = "XYZ";
    // A boolean Id comes back as the text "true".
    other["Content"][0]["Id"] = true;
    const Json::Value answer = store.answer(textOf(other));
    Json::Value onlyId;
    onlyId["Id"] = "true";
    // Compared as a whole object, so the item carries only its Id and no "Value".
    EXPECT_EQ(onlyId, answer["success"]["detail"][0]) << answer;
}

TEST(SignHost, comparesOnlyTheCriteriaTheRequestGives)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    CertificateOptions zeroOptions = TestPki::endEntityOptions("Serial Zero");
    // A certificate with serial 0, which an absent SerialNumber criterion must not match.
    zeroOptions.serial = {0x00};
    const TestCertificate serialZero = issueCertificate(&pki.issuing(), zeroOptions, newRsaKey());
    store.user.importWithKey(serialZero);
    store.user.importWithKey(pki.serial00A1());
    store.user.importWithKey(pki.person());

    // A fingerprint that no certificate has: the absent serial number must not match serial 0.
    Json::Value unknown = rsaRequest(pki.person());
    // 59 'a' characters, a fingerprint that none of the imported certificates has.
    unknown["Criterio"]["FingerPrint"] = std::string(59, 'a');
    const Json::Value notFound = store.answer(textOf(unknown));
    EXPECT_EQ("Certificados para assinatura não encontrado", notFound["success"]["NotFound"].asString()) << notFound;
    EXPECT_FALSE(notFound["success"].isMember("detail"));

    // The serial number alone, with leading zeros and in upper case, finds the certificate of serial a1.
    Json::Value bySerial = rsaRequest(pki.person());
    bySerial["Criterio"] = Json::Value(Json::objectValue);
    // Upper case with a leading zero, matched against serial a1.
    bySerial["Criterio"]["SerialNumber"] = "00A1";
    const Json::Value signedBySerial = store.answer(textOf(bySerial));
    EXPECT_TRUE(opensslVerifiesSignature(pki.serial00A1(), "sha256", kBinaryContent,
                                         signedBySerial["success"]["detail"][0]["Value"].asString()))
        << signedBySerial;
}

namespace {

/// A dialog played by a script: it hands the validator each text in turn, notes its answers, and
/// returns the first text the validator accepts, or the empty text (a cancel) when none is left.
struct ScriptedDialog {
    // The texts handed to the validator, in this order.
    std::vector<std::string> typed;
    // The validator's answers to those texts, kept in the order they were given.
    std::vector<std::pair<bool, std::string>> answers;

    Quolen::App::PinCallbacks callbacks()
    {
        // Captures this, so the dialog must outlive the request that uses it. signOnToken runs the
        // whole request while the dialog is alive.
        return {{"showPin", [this](std::string, PinValidator validator, bool allowCancel) {
                     // The sign flow must let the user cancel.
                     EXPECT_TRUE(allowCancel);
                     for (const std::string& text : typed) {
                         answers.push_back(validator(text));
                         // The first accepted text is returned, and any texts after it are never
                         // tried.
                         if (answers.back().first) {
                             return text;
                         }
                     }
                     return std::string();
                 }}};
    }
};

class TokenSign : public ::testing::Test {
protected:
    // The token holds the person's certificate and key under the id "01" before any test runs.
    TokenSign() { m_token.writeCertificateWithKey(TestPki::shared().person(), "01"); }
    // Clears the callbacks, so that later tests cannot call a ScriptedDialog that is already gone.
    ~TokenSign() override { Quolen::App::QuolenServiceApplication::getInstance().setCallbacks({}); }

    Json::Value signOnToken(ScriptedDialog* dialog)
    {
        // A null dialog installs empty callbacks, which means no dialog at all.
        Quolen::App::QuolenServiceApplication::getInstance().setCallbacks(dialog ? dialog->callbacks()
                                                                                 : Quolen::App::PinCallbacks{});
        Json::Value request = rsaRequest(TestPki::shared().person());
        request["RepositoryType"] = "PKCS11";
        request["DyLibProvider"] = SoftHsmToken::modulePath;
        return Quolen::Tools::parseRequest(runOnRoad(textOf(request)));
    }

    SoftHsmToken m_token;
};

const std::string kCancelled = "Error at Command: Sign - configureTransaction - exception - Cancelado";
// The validator's answer to a notice text, which differs from its answer to a wrong PIN.
const std::pair<bool, std::string> kNoticeAnswer{false, "Erro Loged"};
const std::pair<bool, std::string> kWrongPin{false, "Pin incorreto. Informe novamente."};
const std::pair<bool, std::string> kLoggedIn{true, "Logado com sucesso."};

} // namespace

TEST_F(TokenSign, signsAfterANoticeAndAfterAWrongPin)
{
    LogCapture log;
    ScriptedDialog dialog;
    // A notice, then a wrong PIN, then the right one. Only the third text logs in.
    dialog.typed = {"Dialogs Erro:A senha deve ser preenchida.", "errado-7731", SoftHsmToken::userPin};

    const Json::Value answer = signOnToken(&dialog);

    EXPECT_EQ((std::vector<std::pair<bool, std::string>>{kNoticeAnswer, kWrongPin, kLoggedIn}), dialog.answers);
    EXPECT_TRUE(opensslVerifiesSignature(TestPki::shared().person(), "sha256", kBinaryContent,
                                         answer["success"]["detail"][0]["Value"].asString()))
        << answer;
    // The notice text is logged, but the wrong PIN is not.
    EXPECT_NE(std::string::npos, log.text().find("Dialogs Erro:A senha deve ser preenchida.")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("errado-7731")) << "a PIN reached the log";
}

TEST_F(TokenSign, aWrongPinIsNeverAcceptedAndGivingUpCancels)
{
    LogCapture log;
    // Texts that only look like notices are PINs: tried on the token, refused, never logged.
    ScriptedDialog dialog;
    // Texts that carry digits after a notice's wording are tried as PINs. After three refusals the
    // list runs out, the dialog returns the empty text, and signing is cancelled.
    dialog.typed = {"errado-7731", "Dialogs Erro:A senha deve ser preenchida. 7731", "errado-7731"};

    const Json::Value answer = signOnToken(&dialog);

    EXPECT_EQ((std::vector<std::pair<bool, std::string>>{kWrongPin, kWrongPin, kWrongPin}), dialog.answers);
    EXPECT_EQ(kCancelled, answer["error"].asString());
    EXPECT_EQ(std::string::npos, log.text().find("7731")) << "a PIN reached the log";
}

TEST_F(TokenSign, noDialogMeansCancelled)
{
    // With no dialog installed, the PIN cannot be asked for, and signing answers as cancelled.
    EXPECT_EQ(kCancelled, signOnToken(nullptr)["error"].asString());
}
