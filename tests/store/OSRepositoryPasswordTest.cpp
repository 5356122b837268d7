// A user database protected by a password: listing needs none, key use and imports ask for it
// (three tries, a cancel ends the operation), and the application's "showPin" road.
#include "StoreFixture.hpp"

#include "support/TestHelpers.hpp"

#include "app/QuolenServiceApplication.hpp"
#include "app/StorePasswordDialog.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// The database is protected by "secret". m_prompt holds the passwords to type in order; prompts
// counts login requests and offered counts passwords handed over.
class PasswordTest : public StoreFixture {
protected:
    PasswordTest() : StoreFixture("secret") { m_user.importWithKey(m_pki.person(), {}, "person"); }

    Bytes signOnce()
    {
        // A new repository on each call, so a later call that asks nothing shows the login
        // outlived the earlier repository.
        OSRepository repository(false);
        return repository.sign(data, certificateOf(m_pki.person()), "SHA256");
    }

    const Bytes data = {1, 2, 3};
};

TEST_F(PasswordTest, listingNeedsNoPasswordAndKeysAskOnce)
{
    OSRepository repository(false);
    int own = 0;
    repository.forEachCertificate(FILTER_OWN, [&](const DigitalCertificate&) { ++own; });
    EXPECT_EQ(own, 1);
    // Listing own certificates asks for no password.
    EXPECT_EQ(m_prompt.prompts, 0);

    // Trace: "wrong" is refused and "secret" accepted within one request, so offered is 2; the
    // second signing asks nothing and prompts stays 1.
    m_prompt.passwords = {"wrong", "secret"};
    EXPECT_EQ(signOnce().size(), 128u);
    EXPECT_EQ(m_prompt.offered, 2);
    // Logged in: the next operation asks nothing.
    EXPECT_EQ(signOnce().size(), 128u);
    EXPECT_EQ(m_prompt.prompts, 1);
}

TEST_F(PasswordTest, threeRefusalsOrACancelEndTheOperation)
{
    struct Case {
        std::vector<std::string> passwords;
        int offered;
    };
    // First case: three wrong passwords use up the tries and "secret" is never offered. Second: no
    // password at all acts as a cancel, with nothing offered.
    for (const Case& c : {Case{{"a", "b", "c", "secret"}, 3}, Case{{}, 0}}) {
        m_prompt.passwords = c.passwords;
        m_prompt.offered = 0;
        const std::string message = messageOf<SignException>([&] { signOnce(); });
        // The login failure is wrapped in the signing error, hence the double prefix.
        EXPECT_EQ(message.rfind("Error - Signing - Error - Login repository - ", 0), 0u) << message;
        EXPECT_EQ(m_prompt.offered, c.offered) << "the fourth password is never tried";
    }
}

TEST_F(PasswordTest, aKeyThatIsNotRsaIsListedButRefusedForEveryUseBeforeAnyPasswordIsAsked)
{
    // A P-256 key, not RSA; its certificate is still imported with the key.
    const EvpKey ecKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_TRUE(ecKey);
    const TestCertificate ecHolder =
        issueCertificate(&m_pki.issuing(), TestPki::endEntityOptions("Titular Chave EC"), ecKey);
    m_user.importWithKey(ecHolder, {}, "ec");
    const DigitalCertificate certificate = certificateOf(ecHolder);
    m_prompt.passwords = {"secret"};

    OSRepository repository(false);
    std::vector<std::string> own;
    repository.forEachCertificate(FILTER_OWN, [&](const DigitalCertificate& listed) {
        own.push_back(listed.getFingerprint());
    });
    EXPECT_NE(std::find(own.begin(), own.end(), certificate.getFingerprint()), own.end());

    const std::string refusal = "Cannot get RSA key from private key";
    EXPECT_EQ(messageOf<SignException>([&] { repository.sign(data, certificate, "SHA256"); }),
              "Error - Signing - " + refusal);
    EXPECT_EQ(messageOf<SignException>([&] { repository.sign(data, certificate, ""); }),
              "Error - Signing - " + refusal);
    EXPECT_EQ(messageOf<SignException>([&] { repository.signHash(Bytes(32, 7), certificate, "SHA256"); }),
              "Error - Signing - " + refusal);
    EXPECT_EQ(messageOf<DecryptException>([&] { repository.decrypt(Bytes(64, 7), certificate); }),
              "Error - Decrypt - " + refusal);
    // Every refusal comes before the login: "secret" is queued, yet no prompt was made.
    EXPECT_EQ(m_prompt.prompts, 0);
}

TEST_F(PasswordTest, aRootIsStoredOnlyAfterTheLoginSoNeverWithoutItsTrust)
{
    OSRepository repository(false);
    // No password is queued, so the login fails, the add throws, and no entry exists at all.
    EXPECT_THROW(repository.addCertificate(certificateOf(m_pki.root())), CertificateAddException);
    EXPECT_EQ(m_user.trustByNickname().count("Quolen Test Root CA"), 0u);

    m_prompt.passwords = {"secret"};
    // After the login the root is stored together with its trust.
    EXPECT_TRUE(repository.addCertificate(certificateOf(m_pki.root())));
    EXPECT_EQ(m_user.trustByNickname().at("Quolen Test Root CA"), ",C,C");
}

TEST_F(PasswordTest, theApplicationAsksThroughItsShowPinCallback)
{
    std::vector<std::pair<bool, std::string>> answers;
    Quolen::App::QuolenServiceApplication& application = Quolen::App::QuolenServiceApplication::getInstance();
    // The showPin callback plays a user typing three answers, returning the first the validator
    // accepts; each validator reply is an accepted flag and a message.
    application.setCallbacks({{"showPin", [&](std::string, PinValidator validator, bool) {
                                   // The first answer is a dialog error text, which the validator
                                   // refuses with "Erro Loged" instead of trying it as a password.
                                   for (const std::string typed : {"Dialogs Erro:A senha deve ser preenchida.",
                                                                    "wrong", "secret"}) {
                                       answers.push_back(validator(typed));
                                       if (answers.back().first) {
                                           return typed;
                                       }
                                   }
                                   return std::string();
                               }}});
    // Store prompts go through the application's showPin from here on.
    setStorePasswordPrompt(Quolen::App::storePasswordThroughShowPin());

    EXPECT_EQ(signOnce().size(), 128u);
    const std::vector<std::pair<bool, std::string>> expected = {
        {false, "Erro Loged"}, {false, "Senha incorreta. Informe novamente."}, {true, "Logado com sucesso."}};
    EXPECT_EQ(answers, expected);
    // The callback captures locals by reference, so it is removed before they go out of scope.
    application.setCallbacks({});
}

TEST_F(PasswordTest, withoutADialogTheApplicationGivesNoPassword)
{
    // With no callbacks there is no dialog, so no password is given and signing throws.
    Quolen::App::QuolenServiceApplication::getInstance().setCallbacks({});
    setStorePasswordPrompt(Quolen::App::storePasswordThroughShowPin());
    EXPECT_THROW(signOnce(), SignException);
}

} // namespace
