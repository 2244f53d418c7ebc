// Text services on the request path: merging the cookies of every answer into
// the session's cookie text, and reducing a marketplace answer to what the
// ANSI code page holds before it is searched.
#include "web/cookie_text.h"
#include "web/text_helpers.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qorvalin::web::CookieMerge;
using qorvalin::web::Utf8ToAnsi;

// Session-like cookie texts of 60 items each, a third of the names shared.
std::string CookieText(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    if (!out.empty()) out += "; ";
    out += "cookie_" + std::to_string(i) + "=" + std::string(24, static_cast<char>('a' + i % 26));
  }
  return out;
}

void BM_CookieMerge60(benchmark::State& state) {
  const std::string old_cookie = CookieText(0, 60);
  const std::string new_cookie = CookieText(40, 60);
  for (auto _ : state) {
    std::string old_copy = old_cookie;
    std::string new_copy = new_cookie;
    benchmark::DoNotOptimize(CookieMerge(old_copy, new_copy));
  }
}
BENCHMARK(BM_CookieMerge60);

// About 100 kB of a JSON answer with Chinese titles, as the goods list sends it.
std::string ChineseAnswer() {
  std::string out = "{\"result\":{\"goods_list\":[";
  int i = 0;
  while (out.size() < 100 * 1024) {
    out += "{\"goods_id\":" + std::to_string(100000 + i) +
           ",\"goods_name\":\"夏季新款纯棉短袖T恤男士宽松圆领半袖上衣潮流百搭\",\"price\":\"39.90\"},";
    ++i;
  }
  out += "{}]}}";
  return out;
}

void BM_Utf8ToAnsi100k(benchmark::State& state) {
  const std::string answer = ChineseAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToAnsi(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_Utf8ToAnsi100k)->Unit(benchmark::kMicrosecond);

}  // namespace
