// The GBK codec on arbitrary bytes, read both as GBK and as UTF-8. Properties:
// the reduction is a fixed point, GBK bytes of reduced text come back unchanged,
// and a cut is always the longest start of the reduced text that fits.
#include "fuzz_support.h"
#include "platform/text_codec.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::string from_gbk = platform::GbkToUtf8(input);
  fuzz::Require(platform::IsValidUtf8(from_gbk));

  const std::string reduced = platform::ToAnsiCodePage(input);
  fuzz::Require(platform::IsValidUtf8(reduced));
  fuzz::Require(platform::ToAnsiCodePage(reduced) == reduced);
  const std::string gbk = platform::Utf8ToGbk(reduced);
  fuzz::Require(platform::GbkToUtf8(gbk) == reduced);  // round trip
  fuzz::Require(platform::GbkLength(input) == gbk.size());

  const std::size_t limit = size == 0 ? 0 : data[0] % (gbk.size() + 2);
  const std::string cut = platform::TruncateToGbkBytes(input, limit);
  fuzz::Require(reduced.starts_with(cut));  // a cut is a start of the text
  fuzz::Require(platform::GbkLength(cut) <= limit);
  if (cut.size() < reduced.size()) {
    std::size_t next = cut.size() + 1;
    while (next < reduced.size() && (static_cast<unsigned char>(reduced[next]) & 0xC0) == 0x80) ++next;
    fuzz::Require(platform::GbkLength(reduced.substr(0, next)) > limit);  // and the longest one
  }
  return 0;
}
