#include <benchmark/benchmark.h>

#include <string>

#include "appfiles/text_scrambler.h"
#include "platform/text_codec.h"

namespace {

// A state text of 1 kB in GBK bytes, mixed Chinese and ASCII.
std::string KilobyteText() {
  std::string text;
  while (qorvalin::platform::GbkLength(text) < 1100) text += "|bbh|1.1.0.1|66|tel|客服热线|66|end";
  return qorvalin::platform::TruncateToGbkBytes(text, 1024);
}

void BM_Scramble1kB(benchmark::State& state) {
  const std::string text = KilobyteText();
  for (auto _ : state) benchmark::DoNotOptimize(qorvalin::appfiles::Scramble(text, qorvalin::appfiles::StateKey));
}
BENCHMARK(BM_Scramble1kB)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Unscramble1kB(benchmark::State& state) {
  const std::string scrambled = qorvalin::appfiles::Scramble(KilobyteText(), qorvalin::appfiles::StateKey);
  for (auto _ : state) benchmark::DoNotOptimize(qorvalin::appfiles::Unscramble(scrambled, qorvalin::appfiles::StateKey));
}
BENCHMARK(BM_Unscramble1kB)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
