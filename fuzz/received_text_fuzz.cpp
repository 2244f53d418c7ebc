// What the program does with answers it receives: escapes decoded, bytes
// reduced to the ANSI code page, texts cut out between markers.
#include "fuzz_support.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "web/text_helpers.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Text, left marker and right marker come from one input, split at "\x00\x01". Parts that are
  // missing are empty.
  const auto parts = fuzz::Parts(fuzz::AsText(data, size), 3);
  const std::string_view text = parts[0], left = parts[1], right = parts[2];

  const std::string unescaped = web::UnescapeUnicode(text);
  fuzz::Require(platform::IsValidUtf8(unescaped));
  const std::string ansi = web::Utf8ToAnsi(text);
  fuzz::Require(platform::IsValidUtf8(ansi));
  // Reducing text that is already reduced must change nothing.
  fuzz::Require(web::Utf8ToAnsi(ansi) == ansi);
  fuzz::Require(platform::IsValidUtf8(web::Utf16BytesToText(text)));
  fuzz::Require(platform::IsValidUtf8(web::ToUtf8(text)));

  // The start comes from the last byte and runs from 0 to one past the end. For example, a 5-byte
  // text with last byte 200 gives 200 % 7 = 4. Empty input uses 1.
  const std::size_t start = size == 0 ? 1 : data[size - 1] % (text.size() + 2);
  for (bool ignore_case : {false, true}) {
    const std::string between = platform::TextBetween(ansi, left, right, start, ignore_case);
    fuzz::Require(between.size() <= ansi.size());
    // Containment is checked only for case-sensitive searches whose left marker holds no '#'.
    if (!ignore_case && !between.empty() && left.find("#") == std::string_view::npos)
      fuzz::Require(ansi.find(between) != std::string::npos);
    platform::TextBefore(ansi, left, start, ignore_case);
    const long long at = platform::FindText(ansi, left, start, ignore_case);
    // FindText gives a 1-based position, or -1 when nothing is found.
    fuzz::Require(at == -1 || (at >= 1 && static_cast<std::size_t>(at) <= ansi.size()));
  }
  platform::SplitLines(text);
  platform::SplitText(text, left);
  web::UrlEncode(text, true, size % 2 == 0);
  return 0;
}
