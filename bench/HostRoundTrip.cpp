// Whole-process round trips of "QuolenConfig" through the real host, beside the same round
// trip through a framed echo written in C (bench/tools/framed_echo.c), the floor of what a
// process start and one round trip cost: the browser starts the host once per request, so
// start-up is what this measures. Reports the host/echo time ratio (the figure to quote; the
// goal is at most 2.0) and the host's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/ChildProcess.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string request =
    R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"QuolenConfig","vesion":"1"}})";

std::string framed(const std::string& message)
{
    const auto n = static_cast<std::uint32_t>(message.size());
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)}
        + message;
}

// A private working folder with the sample configuration, HOME and state folder.
struct Workplace {
    Workplace()
    {
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "state");
        std::ofstream(dir / "server.json") << R"({"Log":{"Info":"False"},"ServerName":"QuolenService",)"
                                              R"("Servers":[{"Type":"Local","dnsname":"localhost","ip":"127.0.0.1",)"
                                              R"("name":"LocalServer","port":"51234"}],"StrategyServer":"defaultwebext"})";
    }
    Quolen::Platform::ChildRun run(const std::string& program) const
    {
        auto child = Quolen::Platform::runWithInput(
            {program}, framed(request),
            {{"HOME", (dir / "home").string()}, {"XDG_STATE_HOME", (dir / "state").string()}},
            dir.path().string(), std::chrono::seconds(30));
        if (child.startError != 0 || child.exitStatus != 0 || child.output.size() < 5) {
            throw std::runtime_error("round trip failed: " + program);
        }
        return child;
    }
    QuolenTest::TempDir dir;
};

const std::string hostPath = KESTRELHOST_PATH;
const std::string echoPath = std::string(QUOLEN_BENCH_TOOLS_DIR) + "/framed_echo";

void roundTrips(benchmark::State& state, const std::string& program)
{
    const Workplace place;
    long peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, place.run(program).peakMemoryKiB);
    }
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_EchoRoundTrip(benchmark::State& state)
{
    roundTrips(state, echoPath);
}

void BM_HostRoundTrip(benchmark::State& state)
{
    roundTrips(state, hostPath);
}

// Host and echo alternately, pair by pair, so both see the same machine load; the ratio is the
// figure to watch.
void BM_HostVersusEcho(benchmark::State& state)
{
    const Workplace place;
    Clock::duration hostTime{};
    Clock::duration echoTime{};
    long hostPeak = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        hostPeak = std::max(hostPeak, place.run(hostPath).peakMemoryKiB);
        const auto middle = Clock::now();
        place.run(echoPath);
        echoTime += Clock::now() - middle;
        hostTime += middle - start;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["host_ms"] = std::chrono::duration<double, std::milli>(hostTime).count() / runs;
    state.counters["echo_ms"] = std::chrono::duration<double, std::milli>(echoTime).count() / runs;
    state.counters["ratio"] = std::chrono::duration<double>(hostTime).count() / std::chrono::duration<double>(echoTime).count();
    state.counters["host_peak_KiB"] = static_cast<double>(hostPeak);
}

} // namespace

BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HostRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HostVersusEcho)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
