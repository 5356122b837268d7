// "ListCertificate" over a user database of 1,000 and of 5,000 own certificates in one round trip
// through the real host (start, NSS, every description, answer), beside "openssl storeutl -text"
// decoding the same certificates from a PEM file and, at 1,000, "certutil -L" listing the same
// database (it takes 15 s for 5,000): each a whole process, taking turns in the same run (host,
// openssl, certutil, host, ...). The
// counters are medians over the turns; the ratios are taken turn by turn, so the machine's drift
// between turns does not enter them.
// The request's filter keeps 111 certificates at either size: the host still reads and describes
// every certificate (the filter looks at the finished description), but the answer stays under
// the 1 MiB that a browser takes from a host (1,000 descriptions are 2 MB).
#include "support/CertificateDatabase.hpp"
#include "support/HostProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "platform/ChildProcess.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/OSRepository.hpp"
#include "tools/JsonHelpers.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t KEPT = 111;

// The holders are "HOLDER 0" to "HOLDER n-1". "holder 1" keeps 1, 10-19 and 100-199 of 1,000;
// "holder 49" keeps 49, 490-499 and 4900-4999 of 5,000.
std::string filterFor(int certificates)
{
    return certificates == 1000 ? "holder 1" : "holder 49";
}

std::string requestFor(int certificates)
{
    return R"({"Service":{"strategy":"WebExtension","vesion":"1"},)"
           R"("transaction":{"name":"ListCertificate","vesion":"1"},"RepositoryType":"CAPI",)"
           R"("Filter":")" + filterFor(certificates) + "\"}";
}

// One database whose certificates share one key held in it (so all are the user's own), the same
// certificates in one PEM file, and a host configured for that database.
struct Fixture {
    QuolenTest::TempDir dir;
    std::unique_ptr<QuolenTest::CertificateDatabase> database;
    std::unique_ptr<QuolenTest::HostProcess> host;
    std::string bundle;
    std::string request;

    explicit Fixture(int certificates) : request(requestFor(certificates))
    {
        database = std::make_unique<QuolenTest::CertificateDatabase>(dir / "db");
        bundle = (dir / "certificates.pem").string();
        std::ofstream pem(bundle);
        const QuolenTest::EvpKey key = QuolenTest::newRsaKey();
        std::vector<QuolenTest::TestCertificate> issued;
        for (int i = 0; i < certificates; ++i) {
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

const Fixture& fixtureOf(int certificates)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& fixture = fixtures[certificates];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(certificates);
    }
    return *fixture;
}

std::size_t listThroughHost(const Fixture& fixture)
{
    const QuolenTest::HostRun run = fixture.host->runMessage(fixture.request);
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void ListCertificate_ownCertificates_hostVsOpensslVsCertutil(benchmark::State& state)
{
    const int certificates = static_cast<int>(state.range(0));
    const Fixture& fixture = fixtureOf(certificates);
    const std::size_t listed = listThroughHost(fixture);
    if (listed != KEPT) {
        state.SkipWithError(("the host lists " + std::to_string(listed) + " certificates, not 111").c_str());
        return;
    }
    const std::vector<std::string> openssl = {"/usr/bin/openssl", "storeutl", "-noout", "-text", "-certs",
                                              fixture.bundle};
    const std::vector<std::string> certutil = {"/usr/bin/certutil", "-L", "-d", fixture.database->location()};
    std::vector<double> hostMs;
    std::vector<double> opensslMs;
    std::vector<double> certutilMs;
    std::vector<double> vsOpenssl;
    std::vector<double> vsCertutil;
    const bool withCertutil = certificates <= 1000;
    for (auto _ : state) {
        hostMs.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(listThroughHost(fixture)); }));
        opensslMs.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(runTool(openssl, fixture)); }));
        vsOpenssl.push_back(hostMs.back() / opensslMs.back());
        if (withCertutil) {
            certutilMs.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(runTool(certutil, fixture)); }));
            vsCertutil.push_back(hostMs.back() / certutilMs.back());
        }
    }
    state.counters["host_ms"] = median(hostMs);
    state.counters["openssl_ms"] = median(opensslMs);
    state.counters["host_us_per_cert"] = median(hostMs) * 1000 / certificates;
    state.counters["host_vs_openssl"] = median(vsOpenssl);
    state.counters["host_vs_openssl_min"] = *std::min_element(vsOpenssl.begin(), vsOpenssl.end());
    state.counters["host_vs_openssl_max"] = *std::max_element(vsOpenssl.begin(), vsOpenssl.end());
    if (withCertutil) {
        state.counters["certutil_ms"] = median(certutilMs);
        state.counters["host_vs_certutil"] = median(vsCertutil);
    }
}

BENCHMARK(ListCertificate_ownCertificates_hostVsOpensslVsCertutil)
    ->Arg(1000)
    ->UseRealTime()
    ->MinTime(5.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ListCertificate_ownCertificates_hostVsOpensslVsCertutil)
    ->Arg(5000)
    ->UseRealTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
