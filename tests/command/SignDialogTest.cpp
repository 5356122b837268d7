// Sign on a token through the real host, which shows its own PIN dialog on a private X display:
// a person types a wrong PIN, reads the error, then types the right one.
#include "CertificateHost.hpp"

#include "support/DialogTypist.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/XSession.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

using namespace QuolenTest;

TEST(SignWithDialog, aPersonTypesAWrongPinThenTheRightOneAndTheTokenSigns)
{
    // The shared X session is obtained before the host starts, so the display its PIN dialog opens
    // on already exists.
    XSession::instance();
    SoftHsmToken token;
    const TestCertificate& person = TestPki::shared().person();
    // The person's certificate and key go onto the token under id "01", so the host finds an RSA
    // key there once the right PIN opens it.
    token.writeCertificateWithKey(person, "01");
    CertificateHost store;
    const std::string content = "assinado depois do PIN digitado";

    Json::Value request = signRequest(person, "RSA", "detached", "base64", base64Text(content));
    request["RepositoryType"] = "PKCS11";
    request["DyLibProvider"] = SoftHsmToken::modulePath;
    // The host blocks on its PIN dialog, so it runs on another thread while this one types; the
    // limit of three typist patiences covers two PIN rounds and the error box between them.
    auto running = std::async(std::launch::async, [&] {
        return store.host.run(HostProcess::frame(Quolen::Tools::jsonToString(request)), 3 * DialogTypist::kPatience);
    });

    DialogTypist someone;
    someone.focusWindow("Quolen Service");
    // This wrong PIN is searched for in the log at the end and must not be found.
    someone.type("errado-7731");
    someone.press("Return");
    someone.acknowledgeErrorBox();
    someone.focusWindow("Quolen Service");
    someone.type(SoftHsmToken::userPin);
    someone.press("Return");

    // get() waits for the host to finish signing, or to hit its limit.
    const HostRun run = running.get();
    ASSERT_TRUE(run.frameComplete) << run.errorOutput;
    const Json::Value answer = Quolen::Tools::parseRequest(run.frame);
    EXPECT_TRUE(opensslVerifiesSignature(person, "sha256", content, answer["success"]["detail"][0]["Value"].asString()))
        << run.frame;
    EXPECT_EQ(std::string::npos, store.log().find("errado-7731")) << "a PIN reached the log";
    EXPECT_NE(std::string::npos, store.log().find("Pin is incorrect. Please enter it again.")) << store.log();
}
