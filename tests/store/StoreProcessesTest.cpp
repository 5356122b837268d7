// The store as whole processes use it: two processes writing and listing one database at
// once, NSS loaded only by the first store operation, and closed once no key is held.
#include "StoreFixture.hpp"

#include "platform/ChildProcess.hpp"

#include <chrono>
#include <thread>

using namespace QuolenTest;

namespace {

// Runs the worker program with the given arguments, no input and "/" as its working folder,
// allowed 120 seconds.
Quolen::Platform::ChildRun runWorker(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{STORE_WORKER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Quolen::Platform::runWithInput(command, "", {}, "/", std::chrono::seconds(120));
}

class ProcessesTest : public StoreFixture {};

TEST_F(ProcessesTest, twoProcessesWritingAndListingAtOnceLoseNothing)
{
    constexpr int perProcess = 15;
    Quolen::Platform::ChildRun first;
    Quolen::Platform::ChildRun second;
    // The second worker runs on its own thread so the two processes add and list at the same time,
    // each with its own nickname prefix.
    std::thread other([&] { second = runWorker({"add", m_user.location(), "Second", std::to_string(perProcess)}); });
    first = runWorker({"add", m_user.location(), "First", std::to_string(perProcess)});
    other.join();

    EXPECT_EQ(first.exitStatus, 0) << first.errorOutput;
    EXPECT_EQ(second.exitStatus, 0) << second.errorOutput;
    const std::map<std::string, std::string> listed = m_user.trustByNickname();
    // The fixture starts from an empty database, so exactly 2 × 15 = 30 nicknames mean neither
    // process lost or duplicated an addition.
    EXPECT_EQ(listed.size(), 2u * perProcess);
    for (int i = 0; i < perProcess; ++i) {
        EXPECT_EQ(listed.count("First " + std::to_string(i)), 1u) << i;
        EXPECT_EQ(listed.count("Second " + std::to_string(i)), 1u) << i;
    }
}

TEST_F(ProcessesTest, nssIsLoadedByTheFirstStoreOperationOnly)
{
    const Quolen::Platform::ChildRun run = runWorker({"startup", m_user.location()});
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    // The first word is printed before any store operation and the second after one listing, so
    // "not loaded loaded" shows NSS is loaded by that listing.
    EXPECT_EQ(run.output, "not loaded loaded\n");
}

TEST_F(ProcessesTest, closingWaitsForTheLastKeyAndNeverReopens)
{
    m_user.importWithKey(m_pki.person(), {}, "person");
    // The worker closes the store while it holds the key, releases the key, and then searches
    // again.
    const Quolen::Platform::ChildRun run = runWorker({"shutdown", m_user.location(), m_pki.person().fingerprint()});
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    // rfind at position 0 is a prefix test: NSS stays open while the key is held, closes once it
    // is released, and the next search fails with an error instead of opening NSS again.
    EXPECT_EQ(run.output.rfind("open closed Error - Searching certificates - ", 0), 0u) << run.output;
}

} // namespace

namespace {

TEST_F(ProcessesTest, threadsShareTheStoreSafely)
{
    // The person certificate is imported with its key so every thread can sign with it.
    m_user.importWithKey(m_pki.person(), {}, "person");
    // One RSA key serves all four certificates; each one differs only in its subject name.
    const QuolenTest::EvpKey key = newRsaKey();
    std::vector<TestCertificate> added;
    for (int i = 0; i < 4; ++i) {
        added.push_back(issueCertificate(&m_pki.issuing(), TestPki::endEntityOptions("Thread " + std::to_string(i)),
                                         key));
    }
    std::vector<std::string> failures(added.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < added.size(); ++i) {
        // Each thread makes a new repository in each of five rounds and signs, adds and searches,
        // so several threads use the store at once.
        threads.emplace_back([&, i] {
            try {
                for (int round = 0; round < 5; ++round) {
                    quolen::sign::OSRepository repository(false);
                    const quolen::sign::DigitalCertificate person = certificateOf(m_pki.person());
                    repository.sign({1, 2, 3}, person, "SHA256");
                    repository.addCertificate(certificateOf(added[i]));
                    repository.findByFingerprint(added[i].fingerprint());
                }
            } catch (const std::exception& e) {
                // Each thread writes only its own slot, so no lock is needed on the failures.
                failures[i] = e.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    // Four added nicknames plus the person gives 5; adding the same certificate again in later
    // rounds must not create new entries.
    EXPECT_EQ(m_user.trustByNickname().size(), added.size() + 1);
}

} // namespace
