#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/picture_limits.h"

// Picture codec work done entirely in memory: decode (JPEG, PNG, GIF, BMP,
// TIFF, told apart by their content; nothing else is a picture here), measure,
// scale to an exact size, encode PNG and JPEG. No temporary file is ever
// written.
//
// Pictures come from the network, so a decode is refused when the picture
// declares more than kMaxPicturePixels pixels (platform/picture_limits.h): such a picture counts as one
// that cannot be decoded (measured 0 x 0, never scaled or re-encoded) instead
// of taking gigabytes of memory. Every operation is safe to call from any
// thread at the same time.
namespace qorvalin::platform {

// False when decoding the bytes would allocate past the bounds above before
// a single pixel is read (a PNG chunk declaring more than kMaxPngChunkBytes).
// Such a picture counts as one that cannot be decoded.
bool PictureAllocationsBounded(std::string_view picture);

// The formats a picture may be in. Anything else (an icon file, WebP, SVG, a
// page of text) is no picture: Qt's other image plug-ins parse containers
// whose inner pictures none of the bounds here ever see.
enum class PictureFormat { None, Jpeg, Png, Gif, Bmp, Tiff };

// The format the first bytes show (their signature); None for anything else.
PictureFormat SniffPictureFormat(std::string_view head);

// The size to decode to, asked once the reader knows the picture's announced
// size and format; an invalid size decodes the picture at its own size.
using DecodeSizeChoice = std::function<QSize(QSize announced, PictureFormat format)>;

// The one way a picture from outside is decoded through Qt's readers: the
// format is sniffed and handed to the reader explicitly (no plug-in guesses),
// a PNG's chunks are walked first, the reader is under kPictureReaderLimitMb
// and the picture under kMaxPicturePixels. Nothing when the bytes are no
// picture or cannot be decoded within those bounds.
std::optional<QImage> DecodePictureBounded(std::string_view picture, const DecodeSizeChoice& size = {});

struct PictureSize {
  int width = 0;
  int height = 0;
};

// Decodes `source` and encodes it as JPEG with the encoder's default settings
// (a picture with transparency is first flattened onto white). On success the
// JPEG bytes replace `target`, which may be the very string `source` views,
// and true is returned; a source shorter than 3 bytes, or one that cannot be
// decoded, leaves `target` unchanged and gives false.
bool ReencodePicture(std::string_view source, std::string& target);

// The picture scaled to exactly width x height (aspect ratio not kept, smooth
// filter), encoded as PNG. A width or height of 0 or less means the picture's
// own. Empty bytes when the picture cannot be decoded or the target size is
// above the pixel limit.
std::string ScalePicture(std::string_view picture, int width, int height);

// The same pixels ReencodePicture(ScalePicture(picture, width, height)) gives,
// without the lossless PNG step in between. Empty bytes when scaling fails.
std::string ScalePictureToJpeg(std::string_view picture, int width, int height);

// The pixels encoded as JPEG exactly as ReencodePicture encodes them
// (transparency onto white, the encoder's default settings); empty bytes when
// encoding failed.
std::string EncodeJpegPicture(const QImage& image);

// The first frame of a picture, decoded by the bounded decoders every
// operation here uses (pixel limit, PNG chunk bounds, the readers' allocation
// limit); nothing when it cannot be decoded. A JPEG is decoded at a reduced
// size (1/2, 1/4, 1/8) when that still covers `at_least` both ways, so a
// caller who scales down anyway decodes less.
std::optional<QImage> DecodePicture(std::string_view picture, PictureSize at_least = {});

// Pixel size of a picture, 0 x 0 when it cannot be decoded (or is above the
// pixel limit). When the bytes, read as text, are the path of an existing
// file, that file is measured instead. Reads only as much as the format needs
// to know its size.
PictureSize MeasurePicture(std::string_view picture);

// MeasurePicture(picture).width / .height.
int PictureWidth(std::string_view picture);
int PictureHeight(std::string_view picture);

}  // namespace qorvalin::platform
