// The token repository against the fake module: the return codes and token
// states a real token cannot be made to give, and the module's user count.
#include "FakeModuleControl.hpp"
#include "ScopedTrustedModuleFolders.hpp"

#include "platform/DynamicLibrary.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quolen::sign;
using QuolenTest::messageOf;
using QuolenTest::TestPki;

namespace {

// Copies each char into a wchar_t one for one, which gives the same path for ASCII text.
std::wstring widePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

const std::filesystem::path fakeModule = FAKE_PKCS11_MODULE;

class FakeModule : public ::testing::Test {
protected:
    // Members are initialised in declaration order. The folder is trusted before the module loads,
    // and both resolve calls need m_library, which is declared before them.
    FakeModule()
        : m_trusted({fakeModule.parent_path().string()})
        , m_library(FAKE_PKCS11_MODULE)
        , m_configure(m_library.resolve<FakeModuleConfigureFunction>("fakeModuleConfigure"))
        , m_counters(m_library.resolve<FakeModuleCountersFunction>("fakeModuleCounters"))
    {
        // The baseline is one initialised token that needs a login, no key generation and RSA keys
        // up to 4096 bits. Every field left zero means success.
        config.initializedSlotCount = 1;
        config.tokenFlags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
        config.generateKeyPairResult = CKR_FUNCTION_NOT_SUPPORTED;
        config.maxRsaKeyBits = 4096;
        // Loads the baseline and zeroes the counters, so each test starts counting from zero.
        apply();
    }

    void apply() { m_configure(&config); }
    const FakeModuleCounters& counters() const { return *m_counters(); }

    // Each call makes a new repository on the module, which lets tests count initialisations and
    // sessions across repositories.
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
        // With keyDer null, i2d_PrivateKey allocates the buffer. The bytes are copied into
        // m_keyDer and the OpenSSL buffer is freed.
        const int keyLength = i2d_PrivateKey(person.key(), &keyDer);
        ASSERT_GT(keyLength, 0);
        m_keyDer.assign(keyDer, keyDer + keyLength);
        OPENSSL_free(keyDer);
        // The config points into member vectors, which stay alive as long as the fixture.
        config.privateKeyDer = m_keyDer.data();
        config.privateKeyDerLength = m_keyDer.size();
        config.certificateDer = m_certificateDer.data();
        config.certificateDerLength = m_certificateDer.size();
        apply();
    }

    // Value-initialised to all zeros, which the module reads as success everywhere.
    FakeModuleConfig config{};

private:
    // The build tree is not root's when the tests run as another user.
    QuolenTest::ScopedTrustedModuleFolders m_trusted;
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
    // Two initialised slots followed by one blank. The session must open on the later initialised
    // slot.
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
    // No slots at all, and blank slots only. Each case initialises once and finalises once; apply
    // zeroes the counters between cases.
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
    // The module refuses C_Initialize. 401 is CKR_CRYPTOKI_ALREADY_INITIALIZED (0x191) in decimal.
    // The module is not finalised because it was never initialised by this repository.
    config.initializeResult = CKR_CRYPTOKI_ALREADY_INITIALIZED;
    apply();
    EXPECT_EQ(messageOf<InitException>([] { open(); }), "Error - Initialization - (401)");
    EXPECT_EQ(counters().finalize, 0ul);
}

TEST_F(FakeModule, moduleThatDoesNotLoadOrLacksAnEntryPointIsRefusedBeforeAnyCall)
{
    // A file that does not load, and a module without C_Decrypt, are refused with their own
    // messages.
    EXPECT_EQ(messageOf<std::runtime_error>([] { open("/nonexistent/libnothing.so"); }), "Module not loaded");
    EXPECT_EQ(messageOf<std::runtime_error>([] { open(FAKE_PKCS11_MODULE_WITHOUT_DECRYPT); }),
              "Module not usable: it lacks the PKCS#11 function C_Decrypt");
}

// Named return codes appear by name. 0x1234 has no name and appears in decimal, as 4660.
TEST_F(FakeModule, loginAnswers)
{
    const struct {
        CK_RV result;
        const char* message; // empty: success
    } cases[] = {
        {CKR_OK, ""},
        // Still logged in after being logged out: the PIN cannot be checked, so it is not taken.
        {CKR_USER_ALREADY_LOGGED_IN, "Error - Login repository - CKR_USER_ALREADY_LOGGED_IN"},
        {CKR_PIN_LOCKED, "Error - Login repository - CKR_PIN_LOCKED"},
        {CKR_PIN_INCORRECT, "Error - Login repository - CKR_PIN_INCORRECT"},
        {0x1234, "Error - Login repository - (4660)"},
    };
    for (const auto& c : cases) {
        config.loginResult = c.result;
        apply();
        auto repository = open();
        // An empty message marks the case that must succeed.
        if (*c.message == '\0') {
            EXPECT_NO_THROW(repository->login(L"1234")) << c.result;
        } else {
            EXPECT_EQ(messageOf<RepositoryLoginException>([&] { repository->login(L"1234"); }), c.message);
        }
    }
}

TEST_F(FakeModule, lockedUserPinIsReportedByTokenInfo)
{
    // getTokenInfo answers false for the baseline token and true once CKF_USER_PIN_LOCKED is set.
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
    // CKR_DEVICE_MEMORY gives MemoryHardwareFullException, and another failure code gives
    // KeyGenerationException. Each message ends with the operation in parentheses.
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
    // A key is on the token, yet storing the root certificate creates one object with an empty
    // CKA_ID and sets no attribute.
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
    // The key is listed without CKA_MODULUS, so it cannot be matched to the certificate by
    // modulus; signing must still succeed.
    const Bytes signature = repository->sign(data, certificate, "SHA256");

    // Stock OpenSSL verifies it: the DigestInfo carries the NULL parameter.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The signature is checked with the person's own key held by OpenSSL.
    ASSERT_EQ(EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, TestPki::shared().person().key()), 1);
    EXPECT_EQ(EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()), 1);
    EVP_MD_CTX_free(context);
}

TEST_F(FakeModule, repositoriesOfOneModuleShareOneInitialisation)
{
    // The fake answers a second C_Initialize with CKR_CRYPTOKI_ALREADY_INITIALIZED,
    // as real modules do: only the first user may initialise.
    auto first = open();
    // The second repository reuses the module's initialisation: C_Initialize is counted once.
    auto second = open();
    EXPECT_EQ(counters().initialize, 1ul);

    // Dropping one user closes its session but leaves the module initialised, and the other
    // repository keeps working.
    first.reset();
    EXPECT_EQ(counters().closeSession, 1ul);
    EXPECT_EQ(counters().finalize, 0ul);
    EXPECT_FALSE(second->getTokenInfo());

    // The clone shares the second repository's session. Only when the last holder goes is the
    // session closed and the module finalised.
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
    // Logout closes this repository's session at once. The calls after it answer
    // CKR_SESSION_CLOSED.
    first->logout();
    EXPECT_EQ(counters().closeSession, 1ul);
    EXPECT_EQ(counters().finalize, 0ul) << "the other repository still uses the module";
    EXPECT_EQ(messageOf<HardwareException>([&] { first->getTokenInfo(); }), "CKR_SESSION_CLOSED (getTokenInfo)");
    EXPECT_EQ(messageOf<RepositoryLoginException>([&] { first->login(L"1234"); }),
              "Error - Login repository - CKR_SESSION_CLOSED");
    EXPECT_FALSE(second->getTokenInfo());

    // Destroying a repository that was logged out closes nothing more.
    first.reset();
    EXPECT_EQ(counters().closeSession, 1ul);
    // The last user's logout finalises the module. Its session is already closed, so the count
    // stays at two after reset.
    second->logout();
    EXPECT_EQ(counters().finalize, 1ul);
    second.reset();
    EXPECT_EQ(counters().closeSession, 2ul);

    // After finalisation, a new repository initialises the module again.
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
    // Equal counts show every initialisation was paired with a finalisation.
    EXPECT_EQ(counters().initialize, counters().finalize);
}

TEST_F(FakeModule, everySpellingOfTheModuleFileSharesOneInitialisation)
{
    // Links live in the build tree: hard links cannot cross into the temporary folder's file system.
    QuolenTest::TempDir links(fakeModule.parent_path());
    QuolenTest::ScopedTrustedModuleFolders trusted({fakeModule.parent_path().string(), links.path().string()});
    std::filesystem::create_symlink(fakeModule, links / "symbolic.so");
    std::filesystem::create_hard_link(fakeModule, links / "hard.so");
    const std::string folder = fakeModule.parent_path().string();
    const std::string name = fakeModule.filename().string();
    // A doubled slash, a dot, a detour through the parent folder, a symbolic link and a hard link.
    // The hard link's path shares nothing with the original, so the match cannot rest on the path
    // text alone.
    const std::string spellings[] = {
        folder + "//" + name,
        folder + "/./" + name,
        folder + "/../" + fakeModule.parent_path().filename().string() + "/" + name,
        (links / "symbolic.so").string(),
        (links / "hard.so").string(),
    };
    auto first = open();
    for (const std::string& spelling : spellings) {
        EXPECT_NO_THROW(open(spelling.c_str())->getTokenInfo()) << spelling;
    }
    EXPECT_EQ(counters().initialize, 1ul);
}

TEST_F(FakeModule, moduleIsInitialisedForThreadsAndSerialisedWhenItCannotLock)
{
    putPersonOnToken();
    const struct {
        unsigned long refuseOsLocking;
        unsigned long initializeCalls;
        unsigned long lastFlags;
    } cases[] = {{0, 1, CKF_OS_LOCKING_OK}, {1, 2, 0}};
    for (const auto& c : cases) {
        config.refuseOsLocking = c.refuseOsLocking;
        apply();
        std::atomic<int> signatures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&signatures] {
                auto repository = open();
                repository->login(L"1234");
                const DigitalCertificate certificate(TestPki::shared().person().x509());
                for (int i = 0; i < 10; ++i) {
                    // 32 bytes, the size of a SHA-256 digest.
                    repository->signHash(Bytes(32, static_cast<unsigned char>(i)), certificate, "SHA256");
                    ++signatures;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Four threads times ten signatures.
        EXPECT_EQ(signatures.load(), 40) << c.refuseOsLocking;
        EXPECT_EQ(counters().initialize, c.initializeCalls) << c.refuseOsLocking;
        EXPECT_EQ(counters().lastInitializeFlags, c.lastFlags) << c.refuseOsLocking;
        if (c.refuseOsLocking != 0) {
            EXPECT_EQ(counters().mostConcurrentCalls, 1ul) << "a module without locks is called by one thread at a time";
        }
    }
}

TEST_F(FakeModule, loginChecksWaitForOperationsInFlightOnOtherSessions)
{
    // Checking a PIN while the token is logged in logs it out first; that must
    // never land between another repository's C_SignInit and C_Sign.
    putPersonOnToken();
    // The signers never log in: they sign under the token's single login, which the checker holds.
    auto checker = open();
    checker->login(L"1234");
    std::atomic<bool> stop{false};
    std::atomic<int> signatures{0};
    std::vector<std::thread> signers;
    for (int t = 0; t < 3; ++t) {
        signers.emplace_back([&stop, &signatures] {
            auto repository = open();
            const DigitalCertificate certificate(TestPki::shared().person().x509());
            while (!stop) {
                try {
                    repository->signHash(Bytes(32, 1), certificate, "SHA256");
                    ++signatures;
                } catch (const SignException&) {
                    // Logged out by a wrong PIN a moment ago: expected, and not the point.
                }
            }
        });
    }
    for (int i = 0; i < 30; ++i) {
        // Let the signers get going again before each check.
        const int before = signatures;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (signatures < before + 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // The wrong PIN is refused, and the right one restores the login for the signers.
        EXPECT_THROW(checker->login(L"0000"), RepositoryLoginException);
        checker->login(L"1234");
    }
    stop = true;
    for (auto& thread : signers) {
        thread.join();
    }
    // Each of the 30 checks logs the token out once, and none of those logouts fell inside a
    // signing operation.
    EXPECT_EQ(counters().logout, 30ul);
    EXPECT_EQ(counters().logoutDuringOperation, 0ul);
}
