// Picture decoding of whatever bytes arrive as a picture: measure, re-encode,
// scale. Memory stays bounded (libFuzzer's malloc limit catches the rest).
#include "fuzz_support.h"
#include "platform/picture.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const platform::PictureSize measured = platform::MeasurePicture(input);
  // Huge pictures within the bounds decode correctly but slowly under the
  // sanitizers; the bound itself is what matters for them, and measuring
  // already went through it.
  if (static_cast<long long>(measured.width) * measured.height > 4'000'000) return 0;
  std::string target;
  const bool reencoded = platform::ReencodePicture(input, target);
  if (reencoded) {
    const platform::PictureSize again = platform::MeasurePicture(target);
    fuzz::Require(again.width > 0 && again.height > 0);
  }
  if (measured.width > 0) {
    platform::ScalePicture(input, 64, 48);
    platform::ScalePictureToJpeg(input, 50, 0);
  }
  return 0;
}
