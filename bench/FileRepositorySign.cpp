// Signing a SHA-256 digest with a 2048-bit software key, beside "openssl speed rsa2048" measured in the same run.
#include "sign/FileRepository.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

using quolen::sign::Bytes;
using quolen::sign::FileRepository;
using quolen::sign::KeyPair;

namespace {

// The sign/s figure of "openssl speed -seconds 1 rsa2048", or 0 when it cannot be read.
// Its result line reads: "rsa 2048 bits <sign s> <verify s> <sign/s> <verify/s>".
double opensslSignsPerSecond()
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("openssl speed -seconds 1 rsa2048 2>/dev/null </dev/null", "r"),
                                               pclose);
    if (!pipe) {
        return 0;
    }
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
        output += buffer;
    }
    const auto line = output.rfind("rsa 2048 bits ");
    if (line == std::string::npos) {
        return 0;
    }
    std::istringstream fields(output.substr(line + 14));
    std::string signSeconds, verifySeconds;
    double signsPerSecond = 0;
    fields >> signSeconds >> verifySeconds >> signsPerSecond;
    return fields ? signsPerSecond : 0;
}

void FileRepository_signDigest_SHA256_RSA2048(benchmark::State& state)
{
    FileRepository repository(L"");
    const KeyPair pair = repository.makeKeyPair(L"bench", 2048);
    const Bytes digest(32, 0xA5);
    // Measured in the same run just before and just after our loop, and averaged,
    // so a change of load on a shared machine weighs on both figures alike.
    const double opensslBefore = opensslSignsPerSecond();
    if (opensslBefore <= 0) {
        state.SkipWithError("could not read the sign/s figure of openssl speed rsa2048");
        return;
    }

    // openssl speed counts per second of user CPU time (unless given -elapsed), so
    // ours is measured the same way: on a shared, loaded machine wall time would
    // compare our run with another moment's load.
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        Bytes signature = repository.signDigest("SHA256", digest, pair.privateKey);
        benchmark::DoNotOptimize(signature.data());
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double ours = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    const double opensslAfter = opensslSignsPerSecond();
    const double openssl = opensslAfter > 0 ? (opensslBefore + opensslAfter) / 2 : opensslBefore;

    state.counters["sign/s"] = ours; // per CPU second
    state.counters["openssl_sign/s"] = openssl;
    state.counters["ratio_vs_openssl"] = ours / openssl; // aim: 0.9 or more
}

BENCHMARK(FileRepository_signDigest_SHA256_RSA2048)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
