// Listing a certificate database of 1,000 and of 5,000 certificates with their details (the
// store repository over NSS), beside OpenSSL reading the same certificates from DER files and
// building the same details, measured in the same run, turn about.
#include "support/CertificateDatabase.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "sign/DigitalCertificate.hpp"
#include "sign/OSRepository.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quolen::sign;

namespace {

// Thread CPU time (user and system) in seconds: the two sides take turns on one thread.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One database and one folder of DER files holding the same certificates.
struct Fixture {
    // Declared before the database so it is built first (the database lives at dir / "db") and
    // destroyed after it, as members are destroyed in reverse order.
    QuolenTest::TempDir dir;
    // Held by pointer so it can be made in the constructor body, once the folder exists.
    std::unique_ptr<QuolenTest::CertificateDatabase> database;
    // Paths of the DER copies: certificate i is written to "c<i>.der" in the same folder.
    std::vector<std::string> files;

    explicit Fixture(int certificates)
    {
        database = std::make_unique<QuolenTest::CertificateDatabase>(dir / "db");
        // Points the store at this database only while the constructor fills it; the benchmark
        // points it there again for its own run.
        const QuolenTest::ScopedStoreSettings settings(database->location(), "", "");
        // One key is made and reused for every certificate, so its generation cost is paid once
        // per fixture.
        const QuolenTest::EvpKey key = QuolenTest::newRsaKey();
        OSRepository repository(false);
        for (int i = 0; i < certificates; ++i) {
            QuolenTest::CertificateOptions options = QuolenTest::TestPki::personOptions();
            // Changes the subject's last value so each certificate differs, for example "HOLDER
            // 7:12345678901" for i = 7.
            options.subject.back().second = "HOLDER " + std::to_string(i) + ":12345678901";
            const QuolenTest::TestCertificate issued =
                QuolenTest::issueCertificate(&QuolenTest::TestPki::shared().issuing(), options, key);
            files.push_back((dir / ("c" + std::to_string(i) + ".der")).string());
            issued.writeDer(files.back());
            // A certificate the store refuses stops the fixture, so the two sides never start out
            // with different contents.
            if (!repository.addCertificate(DigitalCertificate(issued.x509()))) {
                throw std::runtime_error("certificate not added");
            }
        }
    }
};

const Fixture& fixtureOf(int certificates)
{
    // Built lazily on the first call for a count and then kept, so the 1,000 and the 5,000
    // databases are each filled once, however many times the benchmark runs.
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& fixture = fixtures[certificates];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(certificates);
    }
    return *fixture;
}

std::size_t listStore()
{
    std::size_t details = 0;
    OSRepository repository(false);
    repository.forEachCertificate(FILTER_ALL, [&](const DigitalCertificate& certificate) {
        // Summing fingerprint lengths forces each certificate's details to be built and gives a
        // total that readFiles must match.
        details += certificate.getDetail()->fingerprint.size();
    });
    return details;
}

std::size_t readFiles(const std::vector<std::string>& files)
{
    std::size_t details = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const DigitalCertificate certificate(reinterpret_cast<const unsigned char*>(der.data()), der.size());
        // The same FILTER_ALL category test the store listing applies, so both sides count the
        // same certificates.
        if (matchesCategories(certificate, FILTER_ALL)) {
            details += certificate.getDetail()->fingerprint.size();
        }
    }
    return details;
}

void CertificateStore_listWithDetails_vsOpenSslFiles(benchmark::State& state)
{
    const Fixture& fixture = fixtureOf(static_cast<int>(state.range(0)));
    const QuolenTest::ScopedStoreSettings settings(fixture.database->location(), "", "");
    // Checked once before timing: differing totals mean the two sides would not be doing the same
    // work.
    if (listStore() != readFiles(fixture.files)) {
        state.SkipWithError("the store and the files do not hold the same certificates");
        return;
    }
    double storeSeconds = 0;
    double fileSeconds = 0;
    for (auto _ : state) {
        // Both sides run back to back on this thread's CPU clock, so each iteration times them
        // under the same load.
        const double start = threadSeconds();
        benchmark::DoNotOptimize(listStore());
        const double middle = threadSeconds();
        benchmark::DoNotOptimize(readFiles(fixture.files));
        storeSeconds += middle - start;
        fileSeconds += threadSeconds() - middle;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["store_ms"] = storeSeconds / runs * 1000;
    state.counters["openssl_files_ms"] = fileSeconds / runs * 1000;
    // For example, 0.5 s per listing of 1,000 certificates gives 500 microseconds per certificate.
    state.counters["store_us_per_cert"] = storeSeconds / runs * 1e6 / static_cast<double>(state.range(0));
    state.counters["ratio_vs_openssl"] = storeSeconds / fileSeconds; // aim: 1.2 or less
}

BENCHMARK(CertificateStore_listWithDetails_vsOpenSslFiles)
    ->Arg(1000)
    ->Arg(5000)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
