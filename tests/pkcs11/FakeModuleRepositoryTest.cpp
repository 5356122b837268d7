// The token repository against the fake module: the return codes and token
// states a real token cannot be made to give, and the module's user count.
#include "FakeModuleControl.hpp"

#include "platform/DynamicLibrary.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quolen::sign;
using QuolenTest::messageOf;
using QuolenTest::TestPki;

namespace {

std::wstring widePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

class FakeModule : public ::testing::Test {
protected:
    FakeModule()
        : m_library(FAKE_PKCS11_MODULE)
        , m_configure(m_library.resolve<FakeModuleConfigureFunction>("fakeModuleConfigure"))
        , m_counters(m_library.resolve<FakeModuleCountersFunction>("fakeModuleCounters"))
    {
        config.initializedSlotCount = 1;
        config.tokenFlags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
        config.generateKeyPairResult = CKR_FUNCTION_NOT_SUPPORTED;
        config.maxRsaKeyBits = 4096;
        apply();
    }

    void apply() { m_configure(&config); }
    const FakeModuleCounters& counters() const { return *m_counters(); }

    static std::unique_ptr<PKCS11Repository> open(const char* path = FAKE_PKCS11_MODULE)
    {
        return std::make_unique<PKCS11Repository>(widePath(path).c_str());
    }

    /// The person certificate and its key on the token; the key is listed without CKA_MODULUS.
    void putPersonOnToken()
    {
        const auto& person = TestPki::shared().person();
        m_certificateDer = person.der();
        unsigned char* keyDer = nullptr;
        const int keyLength = i2d_PrivateKey(person.key(), &keyDer);
        ASSERT_GT(keyLength, 0);
        m_keyDer.assign(keyDer, keyDer + keyLength);
        OPENSSL_free(keyDer);
        config.privateKeyDer = m_keyDer.data();
        config.privateKeyDerLength = m_keyDer.size();
        config.certificateDer = m_certificateDer.data();
        config.certificateDerLength = m_certificateDer.size();
        apply();
    }

    FakeModuleConfig config{};

private:
    // Held for the whole test so the module's state outlives each repository.
    quolen::platform::DynamicLibrary m_library;
    FakeModuleConfigureFunction m_configure;
    FakeModuleCountersFunction m_counters;
    std::vector<unsigned char> m_certificateDer;
    std::vector<unsigned char> m_keyDer;
};

} // namespace

TEST_F(FakeModule, sessionOpensOnTheLastInitialisedSlotSkippingBlankTokens)
{
    config.initializedSlotCount = 2;
    config.uninitializedSlotCount = 1;
    apply();
    auto repository = open();
    EXPECT_EQ(counters().lastSlotOpened, 11ul); // slots 10 and 11 initialised, 12 blank
}

TEST_F(FakeModule, noUsableTokenFailsInitialisationAndFinalisesTheModule)
{
    const struct {
        unsigned long initialized;
        unsigned long blank;
    } cases[] = {{0, 0}, {0, 2}};
    for (const auto& c : cases) {
        config.initializedSlotCount = c.initialized;
        config.uninitializedSlotCount = c.blank;
        apply();
        EXPECT_EQ(messageOf<InitException>([] { open(); }), "Error - Initialization - No Slots Found");
        EXPECT_EQ(counters().initialize, 1ul);
        EXPECT_EQ(counters().finalize, 1ul);
    }
}

TEST_F(FakeModule, refusedInitialisationIsReportedByNumberAndNotFinalised)
{
    config.initializeResult = CKR_CRYPTOKI_ALREADY_INITIALIZED;
    apply();
    EXPECT_EQ(messageOf<InitException>([] { open(); }), "Error - Initialization - (401)");
    EXPECT_EQ(counters().finalize, 0ul);
}

TEST_F(FakeModule, moduleThatDoesNotLoadOrLacksAnEntryPointIsRefusedBeforeAnyCall)
{
    EXPECT_EQ(messageOf<std::runtime_error>([] { open("/nonexistent/libnothing.so"); }), "Module not loaded");
    EXPECT_EQ(messageOf<std::runtime_error>([] { open(FAKE_PKCS11_MODULE_WITHOUT_DECRYPT); }),
              "Module not usable: it lacks the PKCS#11 function C_Decrypt");
}

TEST_F(FakeModule, loginAnswers)
{
    const struct {
        CK_RV result;
        const char* message; // empty: success
    } cases[] = {
        {CKR_OK, ""},
        {CKR_USER_ALREADY_LOGGED_IN, ""},
        {CKR_PIN_LOCKED, "Error - Login repository - CKR_PIN_LOCKED"},
        {CKR_PIN_INCORRECT, "Error - Login repository - CKR_PIN_INCORRECT"},
        {0x1234, "Error - Login repository - (4660)"},
    };
    for (const auto& c : cases) {
        config.loginResult = c.result;
        apply();
        auto repository = open();
        if (*c.message == '\0') {
            EXPECT_NO_THROW(repository->login(L"1234")) << c.result;
        } else {
            EXPECT_EQ(messageOf<RepositoryLoginException>([&] { repository->login(L"1234"); }), c.message);
        }
    }
}

TEST_F(FakeModule, lockedUserPinIsReportedByTokenInfo)
{
    EXPECT_FALSE(open()->getTokenInfo());
    config.tokenFlags |= CKF_USER_PIN_LOCKED;
    apply();
    EXPECT_TRUE(open()->getTokenInfo());
}

TEST_F(FakeModule, mechanismInfoGradesTheLargestRsaKey)
{
    const struct {
        unsigned long maxBits;
        int grade;
    } cases[] = {{4096, 2}, {2048, 2}, {2047, 1}, {1024, 1}, {1023, 0}, {512, 0}};
    for (const auto& c : cases) {
        config.maxRsaKeyBits = c.maxBits;
        apply();
        EXPECT_EQ(open()->getMechanismInfo(), c.grade) << c.maxBits;
    }
}

TEST_F(FakeModule, keyGenerationFailuresNameTheCause)
{
    config.generateKeyPairResult = CKR_DEVICE_MEMORY;
    apply();
    EXPECT_EQ(messageOf<MemoryHardwareFullException>([] { open()->makeKeyPair(L"key", 2048); }),
              "Error - Memory Hardware Full - CKR_DEVICE_MEMORY (makeKeyPair)");
    config.generateKeyPairResult = CKR_TEMPLATE_INCONSISTENT;
    apply();
    EXPECT_EQ(messageOf<KeyGenerationException>([] { open()->makeKeyPair(L"key", 2048); }),
              "Error - Generation key fail - CKR_TEMPLATE_INCONSISTENT (makeKeyPair)");
}

TEST_F(FakeModule, fullDeviceWhenStoringACertificate)
{
    config.createObjectResult = CKR_DEVICE_MEMORY;
    apply();
    EXPECT_EQ(messageOf<MemoryHardwareFullException>(
                  [] { open()->addCertificate(DigitalCertificate(TestPki::shared().root().x509())); }),
              "Error - Memory Hardware Full - CKR_DEVICE_MEMORY (createObject)");
}

TEST_F(FakeModule, caCertificateIsStoredWithoutIdAndWithoutTouchingKeys)
{
    putPersonOnToken();
    auto repository = open();
    repository->login(L"1234");
    EXPECT_TRUE(repository->addCertificate(DigitalCertificate(TestPki::shared().root().x509())));
    EXPECT_EQ(counters().createObject, 1ul);
    EXPECT_EQ(counters().lastCreatedIdLength, 0ul);
    EXPECT_EQ(counters().setAttribute, 0ul);
}

TEST_F(FakeModule, keyWithoutModulusIsFoundBySignatureProbeAndSignsForItsCertificate)
{
    putPersonOnToken();
    auto repository = open();
    repository->login(L"1234");
    const DigitalCertificate certificate(TestPki::shared().person().x509());

    const Bytes data = {'t', 'o', 'k', 'e', 'n'};
    const Bytes signature = repository->sign(data, certificate, "SHA256");

    // Stock OpenSSL verifies it: the DigestInfo carries the NULL parameter.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, TestPki::shared().person().key()), 1);
    EXPECT_EQ(EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()), 1);
    EVP_MD_CTX_free(context);
}

TEST_F(FakeModule, repositoriesOfOneModuleShareOneInitialisation)
{
    // The fake answers a second C_Initialize with CKR_CRYPTOKI_ALREADY_INITIALIZED,
    // as real modules do: only the first user may initialise.
    auto first = open();
    auto second = open();
    EXPECT_EQ(counters().initialize, 1ul);

    first.reset();
    EXPECT_EQ(counters().closeSession, 1ul);
    EXPECT_EQ(counters().finalize, 0ul);
    EXPECT_FALSE(second->getTokenInfo());

    std::unique_ptr<RootRepository> clone(second->clone());
    second.reset();
    EXPECT_EQ(counters().closeSession, 1ul) << "a clone keeps the shared session open";
    clone.reset();
    EXPECT_EQ(counters().closeSession, 2ul);
    EXPECT_EQ(counters().finalize, 1ul);
}

TEST_F(FakeModule, logoutGivesTheModuleBackAndLaterCallsFailWithoutReachingIt)
{
    auto first = open();
    auto second = open();
    first->logout();
    EXPECT_EQ(counters().closeSession, 1ul);
    EXPECT_EQ(counters().finalize, 0ul) << "the other repository still uses the module";
    EXPECT_EQ(messageOf<HardwareException>([&] { first->getTokenInfo(); }), "CKR_SESSION_CLOSED (getTokenInfo)");
    EXPECT_EQ(messageOf<RepositoryLoginException>([&] { first->login(L"1234"); }),
              "Error - Login repository - CKR_SESSION_CLOSED");
    EXPECT_FALSE(second->getTokenInfo());

    first.reset();
    EXPECT_EQ(counters().closeSession, 1ul);
    second->logout();
    EXPECT_EQ(counters().finalize, 1ul);
    second.reset();
    EXPECT_EQ(counters().closeSession, 2ul);

    auto later = open();
    EXPECT_EQ(counters().initialize, 2ul);
    EXPECT_FALSE(later->getTokenInfo());
}

TEST_F(FakeModule, repositoriesMadeOnManyThreadsInitialiseAndFinaliseInPairs)
{
    // The service makes repositories on its connection threads: without the
    // cache's lock two first users could both initialise (one failing with
    // CKR_CRYPTOKI_ALREADY_INITIALIZED) or finalise under each other.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 50; ++i) {
                try {
                    open()->getTokenInfo();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counters().openSession, 400ul);
    EXPECT_EQ(counters().initialize, counters().finalize);
}
