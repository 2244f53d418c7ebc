#include <benchmark/benchmark.h>

#include <string>

#include "platform/text_codec.h"
#include "shell/text_scrambler.h"

namespace {

// A state text of 1 kB in GBK bytes, mixed Chinese and ASCII.
std::string KilobyteText() {
  std::string text;
  while (qorvalin::platform::GbkLength(text) < 1100) text += "|bbh|1.1.0.1|66|tel|客服热线|66|end";
  return qorvalin::platform::TruncateToGbkBytes(text, 1024);
}

void BM_Scramble1kB(benchmark::State& state) {
  const std::string text = KilobyteText();
  for (auto _ : state) benchmark::DoNotOptimize(qorvalin::shell::Scramble(text, qorvalin::shell::StateKey));
}
BENCHMARK(BM_Scramble1kB)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Unscramble1kB(benchmark::State& state) {
  const std::string scrambled = qorvalin::shell::Scramble(KilobyteText(), qorvalin::shell::StateKey);
  for (auto _ : state) benchmark::DoNotOptimize(qorvalin::shell::Unscramble(scrambled, qorvalin::shell::StateKey));
}
BENCHMARK(BM_Unscramble1kB)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
