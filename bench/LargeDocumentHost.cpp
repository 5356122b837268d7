// Large documents through the real host, each run beside an OpenSSL pipeline that does the same
// work on the same bytes and key, process against process, taking turns in the same run:
//   Sign (detached CMS of base64 content, key in the user's NSS database)
//       against  base64 -d | openssl cms -sign -binary -md sha256 -outform DER | base64 -w0
//   VerifyCms (an attached CMS of the content, chain in the user's NSS database)
//       against  base64 -d | openssl cms -verify -binary -inform DER -CAfile <the same chain>
//                (which writes the content out, as the host's answer repeats it)
//   SignWithPKCS5 (RSA/SHA-256 over the content with a key file's key)
//       against  base64 -d | openssl dgst -sha256 -sign <that key> | base64 -w0
// at 1, 16 and 47 MiB of content (47 MiB is the most a 64 MiB frame holds once in base64). Both
// sides get their input on standard input. Reports each side's median wall time, the median of
// the pair-by-pair ratios with their range (the goal at 16 and 47 MiB: at most 3.0), and the
// host's peak memory beside 5 x the request + 20 MiB.
//
// SignWithPKCS5 asks for the key file's password in the PIN dialog: it runs on a private X
// display where a typist answers it, so its wall time includes the dialog; its figure to quote
// is the CPU ratio (host against the pipeline's three processes), which waiting does not count.
// The VerifyCms answer holds the content, so past 1 MiB the host sends its error answer naming
// the browsers' limit instead: the verification is done all the same.
//
// QUOLEN_BENCH_HOST=<path> runs another build of the host (to compare before and after a change).
#include "support/CertificateDatabase.hpp"
#include "support/CmsChecks.hpp"
#include "support/DialogTypist.hpp"
#include "support/HostProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"
#include "support/XSession.hpp"

#include "platform/ChildProcess.hpp"
#include "sign/FileRepository.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "tools/Base64.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using QuolenTest::TestPki;
namespace fs = std::filesystem;

constexpr std::size_t MiB = 1024 * 1024;
const std::string kPassword = "senha do arquivo";
const std::string kAlias = "bench";

std::string hostProgram()
{
    const char* other = std::getenv("QUOLEN_BENCH_HOST");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(KESTRELHOST_PATH);
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Incompressible bytes, the same for every run.
std::string randomBytes(std::size_t count)
{
    std::mt19937_64 generator(count);
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

std::string base64Of(const std::string& bytes)
{
    return Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string header(const std::string& transaction)
{
    return R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":")" + transaction
        + R"(","vesion":"1"})";
}

// The person certificate of the test PKI and its chain in a user database (root trusted), the
// same certificate, key and chain as files for OpenSSL, a key file under the host's HOME, and a
// host configured for that database.
struct Fixture {
    QuolenTest::TempDir dir;
    QuolenTest::CertificateDatabase database{dir / "db"};
    QuolenTest::HostProcess host;
    std::string signerPem = (dir / "signer.pem").string();
    std::string keyPem = (dir / "key.pem").string();
    std::string chainPem = (dir / "chain.pem").string();

    Fixture()
    {
        TestPki& pki = TestPki::shared();
        const QuolenTest::TestCertificate& signer = pki.person();
        database.addCertificate(pki.root(), "root", ",C,C");
        database.addCertificate(pki.intermediate(), "intermediate", ",,");
        database.addCertificate(pki.issuing(), "issuing", ",,");
        database.importWithKey(signer);
        signer.writePem(signerPem);
        QuolenTest::writeFile(keyPem, signer.privateKeyPem());
        QuolenTest::writeFile(chainPem, pki.root().pem() + pki.intermediate().pem() + pki.issuing().pem());
        // The key file SignWithPKCS5 reads: the signer's key pair under the password the typist types.
        const quolen::sign::FileRepository keyFile(signer.sharedKey(), L"bench", L"");
        quolen::sign::writeKeyPairFile(keyFile, std::wstring(kPassword.begin(), kPassword.end()),
                                       (host.homeFolder() / (kAlias + ".pfxk")).string());
        host.writeConfiguration(R"({"StrategyServer": "defaultwebext", "Log": {"Info": "False"}, "Servers": [],)"
                                R"( "UserCertificateDatabase": ")" + database.location() + R"(",)"
                                R"( "MachineTrustAnchors": ")" + (dir / "none.pem").string() + "\"}");
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

enum class Transaction { sign, verifyCms, signWithPkcs5 };

// One size of one transaction: the host's framed request and the pipeline with its input.
struct Work {
    std::string framedRequest;
    std::size_t requestBytes = 0;
    std::string pipeline;
    std::string pipelineInput;
};

Work workFor(Transaction transaction, std::size_t contentBytes)
{
    Fixture& f = fixture();
    const std::string content = randomBytes(contentBytes);
    Work work;
    std::string request;
    switch (transaction) {
    case Transaction::sign:
        work.pipelineInput = base64Of(content);
        request = header("Sign") + R"(,"RepositoryType":"CAPI","Sign":"CMS","SignType":"detached","Hash":"SHA256",)"
            R"("Encoding":"base64","applayDigest":"true","Criterio":{"FingerPrint":")"
            + TestPki::shared().person().fingerprint() + R"("},"Content":[{"Id":"1","Value":")" + work.pipelineInput
            + "\"}]}";
        work.pipeline = "base64 -d | openssl cms -sign -binary -md sha256 -signer " + shellQuoted(f.signerPem)
            + " -inkey " + shellQuoted(f.keyPem) + " -outform DER | base64 -w0";
        break;
    case Transaction::verifyCms: {
        // A document as text (the answer repeats it), signed with its content by OpenSSL.
        const std::string document = base64Of(content.substr(0, contentBytes / 4 * 3));
        const std::vector<unsigned char> der = QuolenTest::opensslCmsSign(document, false, f.dir);
        work.pipelineInput = Quolen::Tools::encodeBase64(der.data(), der.size());
        request = header("VerifyCms") + R"(,"SignedContent":")" + work.pipelineInput + "\"}";
        // The content comes out on standard output, as the host's answer repeats it.
        work.pipeline = "base64 -d | openssl cms -verify -binary -inform DER -purpose any -CAfile "
            + shellQuoted(f.chainPem);
        break;
    }
    case Transaction::signWithPkcs5:
        work.pipelineInput = base64Of(content);
        request = header("SignWithPKCS5") + R"(,"RepositoryType":"SOFTWARE","Alias":")" + kAlias
            + R"(","CertificatePem":")" + TestPki::shared().person().base64() + R"(","Content":")"
            + work.pipelineInput + "\"}";
        work.pipeline = "base64 -d | openssl dgst -sha256 -sign " + shellQuoted(f.keyPem) + " | base64 -w0";
        break;
    }
    work.requestBytes = request.size();
    work.framedRequest = QuolenTest::HostProcess::frame(request);
    return work;
}

struct Timed {
    Quolen::Platform::ChildRun run;
    double wallMs = 0;
    long peakKiB = 0;       // of the program itself, as bench/tools/peak_memory saw it
    double cpuSeconds = 0;  // of the program and the children it waited for
};

// Runs the program under bench/tools/peak_memory, the same way for the host and the pipeline.
Timed timed(const std::vector<std::string>& arguments, const std::string& input,
            const std::map<std::string, std::optional<std::string>>& environment, const std::string& folder)
{
    std::vector<std::string> measured = {std::string(QUOLEN_BENCH_TOOLS_DIR) + "/peak_memory"};
    measured.insert(measured.end(), arguments.begin(), arguments.end());
    const Clock::time_point start = Clock::now();
    Timed result{Quolen::Platform::runWithInput(measured, input, environment, folder, std::chrono::minutes(2))};
    result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result.run.startError != 0 || result.run.exitStatus != 0) {
        throw std::runtime_error(arguments.front() + " failed: " + result.run.errorOutput.substr(0, 2000));
    }
    const std::size_t report = result.run.errorOutput.rfind("peak_memory_kib=");
    if (report == std::string::npos
        || std::sscanf(result.run.errorOutput.c_str() + report, "peak_memory_kib=%ld cpu_seconds=%lf",
                       &result.peakKiB, &result.cpuSeconds)
            != 2) {
        throw std::runtime_error("no report from peak_memory: " + result.run.errorOutput.substr(0, 2000));
    }
    return result;
}

// The typist at the dialog of one SignWithPKCS5 run.
void answerPasswordDialog()
{
    QuolenTest::DialogTypist typist;
    typist.focusWindow("Quolen Service");
    typist.type(kPassword);
    typist.press("Return");
}

Timed runHost(Transaction transaction, const Work& work)
{
    Fixture& f = fixture();
    auto environment = f.host.environment();
    if (transaction != Transaction::signWithPkcs5) {
        return timed({hostProgram()}, work.framedRequest, environment, f.host.workFolder().string());
    }
    environment["DISPLAY"] = QuolenTest::XSession::instance().display();
    std::future<void> person = std::async(std::launch::async, answerPasswordDialog);
    Timed result = timed({hostProgram()}, work.framedRequest, environment, f.host.workFolder().string());
    person.get();
    return result;
}

// The host's answer must be what the transaction gives for that request.
void checkAnswer(Transaction transaction, const Timed& host)
{
    const std::string frame = host.run.output.size() > 4 ? host.run.output.substr(4) : std::string();
    const bool ok = transaction == Transaction::verifyCms
        // Past 1 MiB the content makes the answer too long for a browser: the limit's error answer.
        ? frame.find("\"ResultEnvelopedData\":\"true\"") != std::string::npos
            || frame.find("Answer too long") != std::string::npos
        : frame.find("\"success\"") != std::string::npos && frame.find("\"Value\"") != std::string::npos;
    if (!ok) {
        throw std::runtime_error("unexpected answer: " + frame.substr(0, 600));
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void hostVersusPipeline(benchmark::State& state, Transaction transaction, std::size_t contentMiB)
{
    const Work work = workFor(transaction, contentMiB * MiB);
    const std::vector<std::string> pipeline = {"/bin/sh", "-c", work.pipeline};
    const std::string folder = fixture().dir.path().string();
    try {
        checkAnswer(transaction, runHost(transaction, work));
        timed(pipeline, work.pipelineInput, {}, folder);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::vector<double> hostMs;
    std::vector<double> pipelineMs;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    long peakKiB = 0;
    for (auto _ : state) {
        // Pair by pair, so that both sides of a ratio meet the same load of the machine.
        const Timed host = runHost(transaction, work);
        const Timed anchor = timed(pipeline, work.pipelineInput, {}, folder);
        hostMs.push_back(host.wallMs);
        pipelineMs.push_back(anchor.wallMs);
        ratios.push_back(host.wallMs / anchor.wallMs);
        cpuRatios.push_back(host.cpuSeconds / anchor.cpuSeconds);
        peakKiB = std::max(peakKiB, host.peakKiB);
    }
    const double budgetMiB = 5.0 * static_cast<double>(work.requestBytes) / MiB + 20.0;
    state.counters["host_ms"] = median(hostMs);
    state.counters["pipeline_ms"] = median(pipelineMs);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["cpu_ratio"] = median(cpuRatios);
    state.counters["host_peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["budget_MiB"] = budgetMiB;
    state.counters["peak_vs_budget"] = static_cast<double>(peakKiB) / 1024.0 / budgetMiB;
}

} // namespace

int main(int argc, char** argv)
{
    const std::pair<const char*, Transaction> transactions[] = {
        {"Sign", Transaction::sign},
        {"VerifyCms", Transaction::verifyCms},
        {"SignWithPKCS5", Transaction::signWithPkcs5},
    };
    // A few runs at the large sizes keep the whole program to a couple of minutes.
    const std::pair<std::size_t, int> sizes[] = {{1, 10}, {16, 5}, {47, 3}};
    for (const auto& [name, transaction] : transactions) {
        for (const auto& [contentMiB, runs] : sizes) {
            const std::string benchmarkName = std::string(name) + "_hostVsOpenssl/" + std::to_string(contentMiB) + "MiB";
            benchmark::RegisterBenchmark(benchmarkName.c_str(),
                                         [transaction = transaction, contentMiB = contentMiB](benchmark::State& state) {
                                             hostVersusPipeline(state, transaction, contentMiB);
                                         })
                ->Iterations(runs)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
