// Library benchmarks: the four operations the service calls, the whole "/parse" pipeline, and
// start-up. Figures are per number: each iteration handles one number of the corpus in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "corpus.h"
#include "telvora/telvora.h"

namespace {

using i18n::telvora::PhoneNumber;

const std::vector<bench::TypedNumber>& corpus() {
  static const std::vector<bench::TypedNumber> numbers = [] {
    i18n::telvora::buildTablesAndPatterns();
    return bench::BuildCorpus();
  }();
  return numbers;
}

// The corpus, parsed once, for the benchmarks of the operations that take a parsed number.
const std::vector<PhoneNumber>& parsed() {
  static const std::vector<PhoneNumber> numbers = [] {
    std::vector<PhoneNumber> out;
    for (const auto& n : corpus()) {
      PhoneNumber number;
      if (i18n::telvora::Parse(n.text, n.region, &number) == nullptr) out.push_back(number);
    }
    return out;
  }();
  return numbers;
}

// Start-up runs once per process, so each iteration forks a child that runs it and exits.
// Registered first: the parent must not have run start-up before it forks.
void BM_BuildTablesAndPatterns(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      i18n::telvora::buildTablesAndPatterns();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("start-up failed");
  }
}
BENCHMARK(BM_BuildTablesAndPatterns)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Parse(benchmark::State& state) {
  const auto& numbers = corpus();
  size_t i = 0;
  PhoneNumber number;
  for (auto _ : state) {
    const auto& n = numbers[i++ % numbers.size()];
    benchmark::DoNotOptimize(i18n::telvora::Parse(n.text, n.region, &number));
  }
  state.counters["corpus"] = static_cast<double>(numbers.size());
}
BENCHMARK(BM_Parse);

void BM_IsValidNumber(benchmark::State& state) {
  const auto& numbers = parsed();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(i18n::telvora::IsValidNumber(numbers[i++ % numbers.size()]));
}
BENCHMARK(BM_IsValidNumber);

void BM_FormatNational(benchmark::State& state) {
  const auto& numbers = parsed();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(i18n::telvora::Format(numbers[i++ % numbers.size()], i18n::telvora::NATIONAL));
}
BENCHMARK(BM_FormatNational);

void BM_FormatInternational(benchmark::State& state) {
  const auto& numbers = parsed();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        i18n::telvora::Format(numbers[i++ % numbers.size()], i18n::telvora::INTERNATIONAL));
}
BENCHMARK(BM_FormatInternational);

// What one "/parse" request asks of the library.
void BM_ParsePipeline(benchmark::State& state) {
  const auto& numbers = corpus();
  size_t i = 0;
  for (auto _ : state) {
    const auto& n = numbers[i++ % numbers.size()];
    PhoneNumber number;
    if (i18n::telvora::Parse(n.text, n.region, &number) != nullptr) continue;
    benchmark::DoNotOptimize(i18n::telvora::IsPossibleNumber(number));
    benchmark::DoNotOptimize(i18n::telvora::IsValidNumber(number));
    benchmark::DoNotOptimize(i18n::telvora::Format(number, i18n::telvora::NATIONAL));
    benchmark::DoNotOptimize(i18n::telvora::Format(number, i18n::telvora::INTERNATIONAL));
  }
}
BENCHMARK(BM_ParsePipeline);

}  // namespace

BENCHMARK_MAIN();
