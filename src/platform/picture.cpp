#include "platform/picture.h"

#include "platform/file_io.h"
#include "platform/picture_codecs.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <libdeflate.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <system_error>

namespace qorvalin::platform {
namespace {

using codecs::BigEndian32;
using codecs::DecodeJpeg;
using codecs::DecodePlainPng;
using codecs::EncodeJpegDirect;
using codecs::TranscodeJpeg;
using codecs::WithinPixelLimit;

// Transcoded results above this size are not remembered for a second call.
constexpr std::size_t kMaxRememberedTranscode = 16u << 20;

// Wraps the caller's bytes without copying them; the buffer only reads.
class MemoryDevice {
 public:
  explicit MemoryDevice(std::string_view bytes)
      : data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))), buffer_(&data_) {
    buffer_.open(QIODevice::ReadOnly);
  }
  QIODevice* device() { return &buffer_; }

 private:
  QByteArray data_;
  QBuffer buffer_;
};

// Puts Qt's image readers, process-wide, under kPictureReaderLimitMb (once).
void BoundPictureReaders() {
  static const bool done = [] {
    QImageReader::setAllocationLimit(kPictureReaderLimitMb);
    return true;
  }();
  (void)done;
}

const char* QtFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Bmp: return "bmp";
    case PictureFormat::Tiff: return "tiff";
    case PictureFormat::None: break;
  }
  return nullptr;
}

// Sets `reader` up to read the picture on `device`: the sniffed format given
// explicitly with detection off, so only that format's reader ever parses the
// bytes (Qt would otherwise hand an icon file to a plug-in whose inner PNG
// reader none of our checks see); a PNG's chunks walked first; the reader
// limit in force. None, with the reader left alone, when it is no picture.
PictureFormat PrepareReader(QImageReader& reader, QIODevice& device) {
  const QByteArray head = device.peek(16);
  const PictureFormat format = SniffPictureFormat(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
  if (format == PictureFormat::None) return format;
  if (format == PictureFormat::Png && !codecs::PngChunksBounded(device)) return PictureFormat::None;
  BoundPictureReaders();
  reader.setDevice(&device);
  reader.setAutoDetectImageFormat(false);
  reader.setFormat(QtFormatName(format));
  return format;
}

// Decodes the first frame, a JPEG at a reduced size when `target` (the size
// the caller will scale to) allows it.
std::optional<QImage> Decode(std::string_view bytes, QSize target = {}) {
  if (bytes.size() < kMinPictureBytes) return std::nullopt;
  if (auto jpeg = DecodeJpeg(bytes, target)) return jpeg;
  return DecodePictureBounded(bytes);
}

// A picture with transparency drawn onto white, as JPEG has no alpha; others
// as they are (JPEG writes 8-bit grey and 32-bit colour directly).
QImage Flattened(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, image);
  painter.end();
  return flat;
}

std::string Encode(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  buffer.close();
  return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

std::string EncodeJpeg(const QImage& image) {
  QImage flat = Flattened(image);
  if (auto direct = EncodeJpegDirect(flat)) return std::move(*direct);
  return Encode(flat, "jpeg");
}

std::optional<QImage> Scaled(std::string_view picture, int width, int height) {
  // Only a target given both ways can allow a reduced decode, so the picture's
  // own size below is never a reduced one.
  auto image = Decode(picture, QSize(width, height));
  if (!image) return std::nullopt;
  int w = width > 0 ? width : image->width();
  int h = height > 0 ? height : image->height();
  if (!WithinPixelLimit(QSize(w, h))) return std::nullopt;
  if (w == image->width() && h == image->height()) return image;
  QImage scaled = image->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return std::nullopt;
  return scaled;
}

// The bytes read as a path of an existing regular file, when they can be one.
std::optional<std::filesystem::path> AsExistingFile(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4096 || bytes.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  std::filesystem::path path = ToPath(bytes);
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

PictureSize SizeFrom(QIODevice& device) {
  QImageReader reader;
  if (PrepareReader(reader, device) == PictureFormat::None || !reader.canRead()) return {};
  QSize size = reader.size();
  if (!size.isValid()) {
    // A reader that cannot tell the size up front: decode to learn it.
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
    size = image.size();
  }
  if (!WithinPixelLimit(size)) return {};
  return {size.width(), size.height()};
}

}  // namespace

bool PictureAllocationsBounded(std::string_view picture) { return codecs::PngChunksBounded(picture); }

PictureFormat SniffPictureFormat(std::string_view head) {
  auto starts = [head](std::string_view signature) { return head.substr(0, signature.size()) == signature; };
  if (starts("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return PictureFormat::Png;
  if (starts("GIF87a") || starts("GIF89a")) return PictureFormat::Gif;
  if (starts("BM")) return PictureFormat::Bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return PictureFormat::Tiff;
  return PictureFormat::None;
}

std::optional<QImage> DecodePictureBounded(std::string_view picture, const DecodeSizeChoice& size) {
  if (picture.size() < kMinPictureBytes) return std::nullopt;
  MemoryDevice memory(picture);
  QImageReader reader;
  const PictureFormat format = PrepareReader(reader, *memory.device());
  if (format == PictureFormat::None || !reader.canRead()) return std::nullopt;
  const QSize announced = reader.size();
  // Refused before a single pixel buffer is allocated.
  if (announced.isValid() && !WithinPixelLimit(announced)) return std::nullopt;
  if (size) {
    const QSize target = size(announced, format);
    if (target.isValid()) {
      if (!WithinPixelLimit(target)) return std::nullopt;
      reader.setScaledSize(target);
    }
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  if (!WithinPixelLimit(image.size())) return std::nullopt;
  return image;
}

bool ReencodePicture(std::string_view source, std::string& target) {
  // Transcoding is idempotent: its output, transcoded again, gives the very
  // same bytes (same steps, same coefficients, same tables). The upload
  // re-encodes a picture a second time when the first result is still above
  // the file-size threshold, so the last result of this thread is kept and
  // handed back instead of being worked out again.
  thread_local std::string last_transcoded;
  if (!last_transcoded.empty() && source == last_transcoded) {
    target.assign(last_transcoded);
    return true;
  }
  if (auto jpeg = TranscodeJpeg(source)) {
    target = std::move(*jpeg);  // source may view target: nothing of it is read after this
    last_transcoded = target.size() > kMaxRememberedTranscode ? std::string() : target;
    return true;
  }
  auto image = DecodePlainPng(source);
  if (!image) image = Decode(source);
  if (!image) return false;
  std::string jpeg = EncodeJpeg(*image);
  if (jpeg.empty()) return false;
  target = std::move(jpeg);  // source may view target: nothing of it is read after this
  return true;
}

std::string EncodeJpegPicture(const QImage& image) { return EncodeJpeg(image); }

std::string ScalePicture(std::string_view picture, int width, int height) {
  auto image = Scaled(picture, width, height);
  return image ? Encode(*image, "png") : std::string();
}

std::string ScalePictureToJpeg(std::string_view picture, int width, int height) {
  auto image = Scaled(picture, width, height);
  return image ? EncodeJpeg(*image) : std::string();
}

std::optional<QImage> DecodePicture(std::string_view picture, PictureSize at_least) {
  if (auto png = DecodePlainPng(picture)) return png;
  return Decode(picture, at_least.width > 0 && at_least.height > 0 ? QSize(at_least.width, at_least.height) : QSize());
}

PictureSize MeasurePicture(std::string_view picture) {
  if (auto path = AsExistingFile(picture)) {
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return SizeFrom(file);
  }
  if (picture.size() < kMinPictureBytes) return {};
  MemoryDevice memory(picture);
  return SizeFrom(*memory.device());
}

int PictureWidth(std::string_view picture) { return MeasurePicture(picture).width; }

int PictureHeight(std::string_view picture) { return MeasurePicture(picture).height; }

}  // namespace qorvalin::platform
