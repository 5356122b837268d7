// Signing 1 MiB as an attached CMS and verifying it, beside "openssl cms -sign"
// and "openssl cms -verify" on the same data, key and certificate in the same run.
//
// openssl makes one CMS per process, so its time holds a process start. Each
// openssl round times a start alone (the cms command refusing an unknown option,
// so it loads, initialises and exits) and a full run back to back; the
// difference is what openssl spends on the CMS. Rounds run just before and just
// after our own loop, so a change of load on a shared machine weighs on both.
// Each benchmark reports medians: ours_ms, openssl_net_ms, openssl_start_ms and
// ratio_vs_openssl = ours_ms / openssl_net_ms (aim: 1.0 or less).
#include "platform/ChildProcess.hpp"
#include "sign/CmsSign.hpp"
#include "sign/CmsVerify.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quolen::sign::CMS_SIGNATURE_ATTACHED;
using quolen::sign::DigitalCertificate;
using quolen::sign::FileRepository;

constexpr std::size_t contentSize = 1024 * 1024;
constexpr int opensslRounds = 15; // before and after our loop each

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

/// A 2048-bit self-signed signer, 1 MiB of content and our attached CMS of it, in files openssl reads too.
struct CmsBench {
    QuolenTest::TempDir folder;
    QuolenTest::TestCertificate signer = makeSigner();
    std::string content;
    std::string ourCms;
    std::unique_ptr<FileRepository> repository;
    std::unique_ptr<DigitalCertificate> certificate;

    CmsBench()
    {
        std::mt19937 random(14);
        content.resize(contentSize);
        std::generate(content.begin(), content.end(), [&random] { return static_cast<char>(random()); });
        QuolenTest::writeFile(folder / "content.bin", content);
        signer.writePem(folder / "signer.pem");
        QuolenTest::writeFile(folder / "signer.key", signer.privateKeyPem());
        repository = std::make_unique<FileRepository>(signer.sharedKey(), L"bench", L"");
        certificate = std::make_unique<DigitalCertificate>(signer.x509());
        repository->addCertificate(*certificate);
        ourCms = sign();
        QuolenTest::writeFile(folder / "ours.der", ourCms);
    }

    static QuolenTest::TestCertificate makeSigner()
    {
        QuolenTest::CertificateOptions options = QuolenTest::TestPki::endEntityOptions("Bench Signer");
        options.basicConstraints = false; // self-signed end entity: its own chain
        return QuolenTest::issueCertificate(nullptr, options, QuolenTest::newRsaKey(2048));
    }

    std::string sign() const
    {
        std::istringstream in(content);
        std::ostringstream out;
        if (quolen::sign::signCms(*repository, *certificate, CMS_SIGNATURE_ATTACHED, "SHA256", in, out) != 1) {
            throw std::runtime_error("signCms wrote nothing");
        }
        return out.str();
    }

    std::vector<std::string> opensslSign() const
    {
        return {"/usr/bin/openssl", "cms", "-sign", "-binary", "-md", "sha256", "-nodetach", "-outform", "DER",
                "-in", (folder / "content.bin").string(), "-signer", (folder / "signer.pem").string(), "-inkey",
                (folder / "signer.key").string(), "-out", (folder / "openssl.der").string()};
    }

    std::vector<std::string> opensslVerify() const
    {
        return {"/usr/bin/openssl", "cms", "-verify", "-binary", "-purpose", "any", "-inform", "DER", "-in",
                (folder / "ours.der").string(), "-CAfile", (folder / "signer.pem").string(), "-out",
                (folder / "verified.bin").string()};
    }
};

CmsBench& bench()
{
    static CmsBench instance;
    return instance;
}

bool run(const std::vector<std::string>& command)
{
    const auto result = Quolen::Platform::runWithInput(command, "", {}, bench().folder.path().string(),
                                                       std::chrono::seconds(60));
    return result.startError == 0 && !result.timedOut && result.exitStatus == 0;
}

struct OpensslTimes {
    std::vector<double> startMs;
    std::vector<double> netMs;
};

/// Adds rounds of (start alone, full command) to times; false when the command failed.
bool timeOpenssl(const std::vector<std::string>& command, OpensslTimes& times)
{
    for (int round = 0; round < opensslRounds; ++round) {
        const auto begin = Clock::now();
        run({"/usr/bin/openssl", "cms", "-no-such-option"});
        const auto started = Clock::now();
        const bool succeeded = run(command);
        const auto done = Clock::now();
        if (!succeeded) {
            return false;
        }
        times.startMs.push_back(milliseconds(started - begin));
        times.netMs.push_back(milliseconds((done - started) - (started - begin)));
    }
    return true;
}

/// Times operation against the openssl command line, reporting medians and their ratio.
void compareWithOpenssl(benchmark::State& state, const std::vector<std::string>& opensslCommand,
                        const std::function<void()>& operation)
{
    OpensslTimes openssl;
    if (!timeOpenssl(opensslCommand, openssl)) {
        state.SkipWithError("the openssl command failed");
        return;
    }
    std::vector<double> oursMs;
    for (auto _ : state) {
        const auto begin = Clock::now();
        operation();
        oursMs.push_back(milliseconds(Clock::now() - begin));
    }
    if (!timeOpenssl(opensslCommand, openssl)) {
        state.SkipWithError("the openssl command failed");
        return;
    }
    const double ours = median(oursMs);
    const double net = median(openssl.netMs);
    state.counters["ours_ms"] = ours;
    state.counters["openssl_net_ms"] = net;
    state.counters["openssl_start_ms"] = median(openssl.startMs);
    state.counters["ratio_vs_openssl"] = net > 0 ? ours / net : 0;
}

void BM_SignCmsAttached1MiB(benchmark::State& state)
{
    CmsBench& data = bench();
    compareWithOpenssl(state, data.opensslSign(), [&data] { benchmark::DoNotOptimize(data.sign()); });
}

void BM_VerifyCms1MiB(benchmark::State& state)
{
    CmsBench& data = bench();
    compareWithOpenssl(state, data.opensslVerify(), [&data] {
        std::istringstream in(data.ourCms);
        const auto result = quolen::sign::verifyCms(*data.repository, in);
        if (result.verified != 1 || result.content.size() != contentSize) {
            throw std::runtime_error("our CMS did not verify");
        }
    });
}

} // namespace

BENCHMARK(BM_SignCmsAttached1MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VerifyCms1MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
