#pragma once

#include <cstddef>
#include <cstdint>

// The bounds every picture decode keeps, whichever codec does it: the
// platform's picture operations (picture.h) and the codecs beneath them
// (picture_codecs.h) both read them from here.
namespace qorvalin::platform {

// 64 megapixels (256 MB as 32-bit pixels): far above any marketplace picture
// (the long detail pictures are about 800 x 30000), far below what hurts.
inline constexpr std::int64_t kMaxPicturePixels = 64'000'000;

// A picture of a source shorter than this is never decoded.
inline constexpr std::size_t kMinPictureBytes = 3;

// Largest PNG chunk other than pixel data (text, colour profile, ...) a
// picture may declare. Decoders allocate such a chunk whole before reading
// it, so a 132-byte file declaring a 1.8 GB text chunk would cost 1.8 GB;
// real pictures carry a few kB of these.
inline constexpr std::uint32_t kMaxPngChunkBytes = 8'000'000;

// What one image reader may allocate, in MB: a 64-megapixel picture at
// 32 bits a pixel (244 MB) fits, nothing much larger does.
inline constexpr int kPictureReaderLimitMb = 256;

}  // namespace qorvalin::platform
