// Signing with a SoftHSM2 key through the token repository, side by side with
// `pkcs11-tool --sign` on the same token in the same run.
//
// pkcs11-tool makes one signature per process, so its time per signature holds
// a process start. BM_Pkcs11ToolProcessStart measures that start alone (the
// same shell line running pkcs11-tool with an option it refuses at once, so it
// links and exits before touching any module). BM_Pkcs11ToolSignNet times a
// start and a signature back to back in each iteration and reports the
// difference: what pkcs11-tool spends on the module, the token and the
// signature. The two repository benchmarks compare with it:
//  - BM_RepositoryColdSign does that same work in-process for each signature:
//    load the module, initialise it, open a session, log in, find the key of
//    the certificate, sign, finalise and unload (logout);
//  - BM_RepositorySignDigest is the steady state of a repository kept open.
#include "sign/DigitalCertificate.hpp"
#include "sign/PKCS11Repository.hpp"
#include "support/SoftHsmToken.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

using quolen::sign::Bytes;
using quolen::sign::DigitalCertificate;
using quolen::sign::PKCS11Repository;
using QuolenTest::SoftHsmToken;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// One token for the whole run, holding a 2048-bit key (id 01) and its certificate.
struct BenchToken {
    SoftHsmToken token{"Bench"};
    std::filesystem::path input = token.folder() / "input.bin";
    std::filesystem::path output = token.folder() / "signature.bin";
    std::unique_ptr<DigitalCertificate> certificate;
    Bytes data = Bytes(1024, 0x5A);

    BenchToken()
    {
        const std::string folder = token.folder().path().string();
        token.run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Bench Signer", "-days",
                   "30", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
        token.run({"openssl", "pkey", "-in", folder + "/key.pem", "-outform", "DER", "-out", folder + "/key.der"});
        token.run({"openssl", "x509", "-in", folder + "/cert.pem", "-outform", "DER", "-out", folder + "/cert.der"});
        token.runPkcs11Tool({"--write-object", folder + "/key.der", "--type", "privkey", "--id", "01", "--label",
                             "bench"});
        token.runPkcs11Tool({"--write-object", folder + "/cert.der", "--type", "cert", "--id", "01", "--label",
                             "bench"});
        certificate = std::make_unique<DigitalCertificate>(readText(folder + "/cert.pem"));
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<std::streamsize>(data.size()));
    }

    std::vector<std::string> toolSign() const
    {
        std::vector<std::string> command = token.pkcs11ToolLogin();
        for (const char* argument : {"--sign", "--mechanism", "SHA256-RSA-PKCS", "--id", "01"}) {
            command.push_back(argument);
        }
        command.insert(command.end(), {"--input-file", input.string(), "--output-file", output.string()});
        return command;
    }

    /// A pkcs11-tool run that starts and exits at once (it refuses the option).
    void toolStart() const
    {
        try {
            token.run({"pkcs11-tool", "--no-such-option"});
        } catch (const std::runtime_error&) {
            // The refusal is the point: the process started, linked and ended.
        }
    }
};

BenchToken& benchToken()
{
    static BenchToken instance;
    return instance;
}

std::unique_ptr<PKCS11Repository> openRepository()
{
    return std::make_unique<PKCS11Repository>(SoftHsmToken::modulePathWide().c_str());
}

void BM_Pkcs11ToolProcessStart(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    for (auto _ : state) {
        bench.toolStart();
    }
}

void BM_Pkcs11ToolSign(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    const auto command = bench.toolSign();
    for (auto _ : state) {
        bench.token.run(command);
    }
}

void BM_Pkcs11ToolSignNet(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    BenchToken& bench = benchToken();
    const auto command = bench.toolSign();
    for (auto _ : state) {
        const auto begin = Clock::now();
        bench.toolStart();
        const auto started = Clock::now();
        bench.token.run(command);
        const auto signedAt = Clock::now();
        const auto net = (signedAt - started) - (started - begin);
        state.SetIterationTime(std::chrono::duration<double>(net).count());
    }
}

void BM_RepositoryColdSign(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    for (auto _ : state) {
        auto repository = openRepository();
        repository->login(L"1234");
        benchmark::DoNotOptimize(repository->sign(bench.data, *bench.certificate, "SHA256"));
        repository->logout();
    }
}

void BM_RepositorySignDigest(benchmark::State& state)
{
    BenchToken& bench = benchToken();
    auto repository = openRepository();
    repository->login(L"1234");
    const auto key = repository->getPrivateKey(*bench.certificate);
    const Bytes digest(32, 0x11);
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository->signDigest("SHA256", digest, key));
    }
}

} // namespace

BENCHMARK(BM_Pkcs11ToolProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Pkcs11ToolSign)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Pkcs11ToolSignNet)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_RepositoryColdSign)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RepositorySignDigest)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
