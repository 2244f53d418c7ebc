#pragma once

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QImage;
class QIODevice;

// The picture codecs the platform's picture operations use directly rather
// than through Qt's plug-ins: JPEG through libjpeg-turbo (decoding at a
// reduced size, encoding, lossless requantising) and the plain PNG of a
// photograph through libpng and libdeflate. Each gives nothing for input it
// does not take, and the caller then goes through Qt's bounded reader.
// Internal to platform/ (picture.cpp); everyone else uses picture.h. The
// bounds both keep are in picture_limits.h.
namespace qorvalin::platform::codecs {

// Width and height positive and their product within kMaxPicturePixels.
bool WithinPixelLimit(QSize size);

std::uint32_t BigEndian32(const unsigned char* p);

// Walks the chunk headers of a PNG (and nothing else) and refuses one whose
// chunk other than IDAT declares more than kMaxPngChunkBytes; true for what
// is no PNG. The device is left where it was.
bool PngChunksBounded(QIODevice& device);
bool PngChunksBounded(std::string_view bytes);

// A JPEG without a colour profile, CMYK or YCCK, decoded at the smallest
// DCT-domain size that still covers `target` (the full size for an invalid
// target); nothing beyond the pixel limit.
std::optional<QImage> DecodeJpeg(std::string_view bytes, QSize target);

// Encodes at the writer's default settings (quality 75, 4:2:0 colour, grey
// pictures as grey); nothing for a picture that carries a colour space or
// texts, which Qt's writer keeps in the file.
std::optional<std::string> EncodeJpegDirect(const QImage& image);

// A JPEG re-encoded at the default quality from its coefficients, without
// decoding its pixels; nothing for one the coefficient path does not take.
std::optional<std::string> TranscodeJpeg(std::string_view bytes);

// An 8-bit RGB PNG without transparency, interlace, colour space, gamma or
// text, read straight into RGB888 rows.
std::optional<QImage> DecodePlainPng(std::string_view bytes);

}  // namespace qorvalin::platform::codecs
