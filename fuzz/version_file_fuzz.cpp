// The published version file, as received.
#include "fuzz_support.h"
#include "launcher/update_check.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The extracted version is compared with a fixed version text. The last argument takes 0, 1 or
  // 2, following the input size.
  const std::string version = launcher::PublishedVersion(fuzz::AsText(data, size));
  launcher::DecideUpdate(version, "1.0.3.4", static_cast<int>(size % 3));
  return 0;
}
