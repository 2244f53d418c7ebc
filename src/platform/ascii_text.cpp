/*
 * Both helpers fold ASCII letters byte by byte with FoldAscii and leave every other byte
 * unchanged.
 */
#include "platform/ascii_text.h"

namespace qorvalin::platform {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Folding keeps the byte count, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace qorvalin::platform
