// The real QuolenService with one SoftHSM2 token and several WebSocket clients listing it at
// once: each client gets the whole list, every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ServiceHarness.hpp"
#include "platform/ChildProcess.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestPki.hpp"
#include "tools/JsonHelpers.hpp"

using namespace QuolenTest;

TEST(QuolenServiceToken, clientsListingOneTokenAtOnceEachGetTheWholeList)
{
    constexpr int clients = 6;
    constexpr int requestsPerClient = 8;
    SoftHsmToken token;
    const TestCertificate& person = TestPki::shared().person();
    const TestCertificate& company = TestPki::shared().company();
    // Both certificates go onto the same token with their keys, under the ids "01" and "02".
    token.writeCertificateWithKey(person, "01");
    token.writeCertificateWithKey(company, "02");

    TempDir folder;
    const unsigned short port = freePort();
    std::ofstream(folder / "server.json") << serviceConfiguration(port);
    // The token's configuration (SOFTHSM2_CONF) goes to the service with this process's environment.
    Quolen::Platform::BackgroundChild service(
        {QUOLENSERVICE_PATH}, {{"HOME", folder.path().string()}, {"XDG_STATE_HOME", (folder / "state").string()}},
        folder.path().string());
    // No client connects before the service accepts on its port.
    ASSERT_TRUE(waitUntilAccepting(port));

    const std::string request =
        R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"ListCertificate","vesion":"1"},)"
        R"("RepositoryType":"PKCS11","DyLibProvider":")"
        + std::string(SoftHsmToken::modulePath) + R"("})";
    std::vector<std::string> expected = {company.base64(), person.base64()};
    std::sort(expected.begin(), expected.end());
    std::atomic<int> complete{0};
    // Each thread writes only its own slot, so no lock is needed. An empty slot means that client
    // saw no failure.
    std::vector<std::string> failures(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            try {
                Client client(port);
                for (int i = 0; i < requestsPerClient; ++i) {
                    const std::string answer = client.exchange(request);
                    const Json::Value parsed = Quolen::Tools::parseRequest(answer);
                    std::vector<std::string> listed;
                    for (const Json::Value& item : parsed["success"]["detail"]) {
                        listed.push_back(item["Base64Certificado"].asString());
                    }
                    std::sort(listed.begin(), listed.end());
                    if (listed != expected) {
                        // The first wrong answer is kept and the thread stops, so complete falls
                        // short of the total as well.
                        failures[c] = answer;
                        return;
                    }
                    ++complete;
                }
                client.stream().close(websocket::close_code::normal);
            } catch (const std::exception& error) {
                failures[c] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clients * requestsPerClient, complete.load());
    for (const std::string& failure : failures) {
        // The failing answer or error text appears in the assertion message.
        EXPECT_EQ("", failure);
    }
}
