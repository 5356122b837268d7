// "ListCertificate" over a user database of 1,000 own certificates in one round trip through the
// real host (start, NSS, 1,000 descriptions, answer), beside "certutil -L" listing the same
// database and "openssl storeutl -text" decoding the same 1,000 certificates from a PEM file,
// each a whole process, taking turns in the same run. Reports each side's wall time and the
// host's ratio to each of the other two.
// The request filters on "HOLDER 1", which keeps 111 of the 1,000: the host still reads and
// describes every certificate (the filter looks at the finished description), but the answer
// stays under the 1 MiB that a browser takes from a host; all 1,000 descriptions would be 2 MB.
#include "support/CertificateDatabase.hpp"
#include "support/HostProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "platform/ChildProcess.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/OSRepository.hpp"
#include "tools/JsonHelpers.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int CERTIFICATES = 1000;

const std::string request = R"({"Service":{"strategy":"WebExtension","vesion":"1"},)"
                            R"("transaction":{"name":"ListCertificate","vesion":"1"},"RepositoryType":"CAPI",)"
                            R"("Filter":"holder 1"})";
// HOLDER 1, HOLDER 10-19 and HOLDER 100-199.
constexpr std::size_t KEPT = 111;

// One database whose 1,000 certificates share one key held in it (so all are the user's own),
// the same certificates in one PEM file, and a host configured for that database.
struct Fixture {
    QuolenTest::TempDir dir;
    std::unique_ptr<QuolenTest::CertificateDatabase> database;
    std::unique_ptr<QuolenTest::HostProcess> host;
    std::string bundle;

    Fixture()
    {
        database = std::make_unique<QuolenTest::CertificateDatabase>(dir / "db");
        bundle = (dir / "certificates.pem").string();
        std::ofstream pem(bundle);
        const QuolenTest::EvpKey key = QuolenTest::newRsaKey();
        std::vector<QuolenTest::TestCertificate> issued;
        for (int i = 0; i < CERTIFICATES; ++i) {
            QuolenTest::CertificateOptions options = QuolenTest::TestPki::personOptions();
            options.subject.back().second = "HOLDER " + std::to_string(i) + ":12345678901";
            issued.push_back(QuolenTest::issueCertificate(&QuolenTest::TestPki::shared().issuing(), options, key));
            pem << issued.back().pem();
        }
        database->importWithKey(issued.front());
        {
            const QuolenTest::ScopedStoreSettings settings(database->location(), "", "");
            quolen::sign::OSRepository repository(false);
            for (std::size_t i = 1; i < issued.size(); ++i) {
                repository.addCertificate(quolen::sign::DigitalCertificate(issued[i].x509()));
            }
        }
        host = std::make_unique<QuolenTest::HostProcess>();
        host->writeConfiguration(R"({"StrategyServer": "defaultwebext", "Log": {"Info": "False"}, "Servers": [],)"
                                 R"( "UserCertificateDatabase": ")" + database->location() + R"(",)"
                                 R"( "MachineTrustAnchors": ")" + (dir / "none.pem").string() + "\"}");
    }
};

std::size_t listThroughHost(const Fixture& fixture)
{
    const QuolenTest::HostRun run = fixture.host->runMessage(request);
    if (!run.frameComplete) {
        throw std::runtime_error("no answer from the host: " + run.errorOutput);
    }
    const Json::Value answer = Quolen::Tools::parseRequest(run.frame);
    if (!answer.isMember("success")) {
        throw std::runtime_error("the host failed: " + run.frame);
    }
    return answer["success"]["detail"].size();
}

std::size_t runTool(const std::vector<std::string>& arguments, const Fixture& fixture)
{
    const Quolen::Platform::ChildRun child =
        Quolen::Platform::runWithInput(arguments, "", {}, fixture.dir.path().string(), std::chrono::seconds(120));
    if (child.startError != 0 || child.exitStatus != 0) {
        throw std::runtime_error(arguments.front() + " failed: " + child.errorOutput);
    }
    return child.output.size();
}

double millisecondsOf(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ListCertificate_1000OwnCertificates_hostVsCertutilVsOpenssl(benchmark::State& state)
{
    static Fixture fixture;
    const std::size_t listed = listThroughHost(fixture);
    if (listed != KEPT) {
        state.SkipWithError(("the host lists " + std::to_string(listed) + " certificates, not 111").c_str());
        return;
    }
    const std::vector<std::string> certutil = {"/usr/bin/certutil", "-L", "-d", fixture.database->location()};
    const std::vector<std::string> openssl = {"/usr/bin/openssl", "storeutl", "-noout", "-text", "-certs",
                                              fixture.bundle};
    double hostMs = 0;
    double certutilMs = 0;
    double opensslMs = 0;
    for (auto _ : state) {
        hostMs += millisecondsOf([&] { benchmark::DoNotOptimize(listThroughHost(fixture)); });
        certutilMs += millisecondsOf([&] { benchmark::DoNotOptimize(runTool(certutil, fixture)); });
        opensslMs += millisecondsOf([&] { benchmark::DoNotOptimize(runTool(openssl, fixture)); });
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["host_ms"] = hostMs / runs;
    state.counters["certutil_ms"] = certutilMs / runs;
    state.counters["openssl_ms"] = opensslMs / runs;
    state.counters["host_vs_certutil"] = hostMs / certutilMs;
    state.counters["host_vs_openssl"] = hostMs / opensslMs;
}

BENCHMARK(ListCertificate_1000OwnCertificates_hostVsCertutilVsOpenssl)
    ->UseRealTime()
    ->MinTime(5.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
