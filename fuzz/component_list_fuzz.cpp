// The published component list, as received: every entry it yields has a
// title that is checked before it could ever name a file.
#include "fuzz_support.h"
#include "launcher/component_sync.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  for (const launcher::ComponentEntry& entry : launcher::ParseComponentList(text)) {
    const bool bare = launcher::IsBareFileName(entry.title);
    if (bare) {
      fuzz::Require(entry.title.find('/') == std::string::npos && entry.title.find('\\') == std::string::npos);
      fuzz::Require(entry.title != "." && entry.title != "..");
    }
  }
  launcher::IsBareFileName(text);
  return 0;
}
