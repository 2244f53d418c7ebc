// Regular expressions: pattern, subject and replacement from the input, every
// reading operation over the match list.
#include "fuzz_support.h"
#include "script/regex_matcher.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::Parts(fuzz::AsText(data, size), 3);
  // The low four bits of the first byte choose the options. For example, 0x05 sets case_sensitive
  // and global.
  const std::uint8_t flags = size == 0 ? 0 : data[0];
  script::RegexMatcher matcher;
  // A pattern that the matcher rejects ends this input.
  if (!matcher.create(parts[0], parts[1],
                      {.case_sensitive = (flags & 1) != 0, .multiline = (flags & 2) != 0, .global = (flags & 4) != 0,
                       .quote_marker = (flags & 8) != 0}))
    return 0;
  matcher.get_pattern();
  matcher.replace(parts[2]);
  const int count = matcher.match_count();
  // Indexes go one past each count to reach out-of-range reads. They are capped at 64 matches and
  // 16 groups so that time stays bounded.
  for (int i = 0; i <= count + 1 && i < 64; ++i) {
    long long position = 0;
    matcher.get_match(i, &position);
    for (int g = 0; g <= matcher.submatch_count() + 1 && g < 16; ++g) matcher.get_submatch(i, g, &position);
  }
  return 0;
}
