// The cost of the browser answer rule on an answer near the 1 MiB limit, and of its UTF-8 part
// alone: the check that well-formed text passes (mostly ASCII, some Portuguese), and the
// replacement when one stray byte is found.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/Utf8.hpp"
#include "tools/WriteStrategy.hpp"

namespace {

// A compact JSON answer of about 1,000,000 bytes: one long list of items with accented text.
std::string largeAnswer()
{
    std::string answer = R"({"success":{"detail":[)";
    const std::string item = R"({"Id":"documento","Value":"assinatura válida de conteúdo não vazio MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA"},)";
    while (answer.size() + item.size() < 1000 * 1000) {
        answer += item;
    }
    answer.back() = ']';
    return answer + "}}\n";
}

void utf8CheckOfAValidAnswer(benchmark::State& state)
{
    const std::string answer = largeAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quolen::Tools::isValidUtf8(answer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(utf8CheckOfAValidAnswer);

void strayByteReplacement(benchmark::State& state)
{
    std::string answer = largeAnswer();
    answer[answer.size() / 2] = '\xFF';
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quolen::Tools::withStrayBytesReplaced(answer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(strayByteReplacement);

// The whole rule, JSON check included, for comparison.
void browserAnswerOfAValidAnswer(benchmark::State& state)
{
    const std::string answer = largeAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quolen::Tools::browserAnswer(answer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(browserAnswerOfAValidAnswer);

} // namespace

BENCHMARK_MAIN();
