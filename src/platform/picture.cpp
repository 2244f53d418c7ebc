#include "platform/picture.h"

#include "platform/file_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <filesystem>
#include <optional>
#include <system_error>

namespace qorvalin::platform {
namespace {

bool WithinPixelLimit(QSize size) {
  return size.isValid() && size.width() > 0 && size.height() > 0 &&
         static_cast<std::int64_t>(size.width()) * size.height() <= kMaxPicturePixels;
}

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

// The size a reader announces, checked against the pixel limit; invalid when
// the format is unknown or the size cannot be told without decoding.
QSize AnnouncedSize(QImageReader& reader) {
  if (!reader.canRead()) return {};
  return reader.size();
}

// Decodes the first frame. A picture announcing more pixels than the limit is
// refused before a single pixel buffer is allocated; one whose format cannot
// announce its size is left to the reader's own allocation limit.
std::optional<QImage> Decode(std::string_view bytes) {
  if (bytes.size() < kMinPictureBytes) return std::nullopt;
  MemoryDevice memory(bytes);
  QImageReader reader(memory.device());
  if (!reader.canRead()) return std::nullopt;
  QSize announced = reader.size();
  if (announced.isValid() && !WithinPixelLimit(announced)) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  if (!WithinPixelLimit(image.size())) return std::nullopt;
  return image;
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

std::string EncodeJpeg(const QImage& image) { return Encode(Flattened(image), "jpeg"); }

std::optional<QImage> Scaled(std::string_view picture, int width, int height) {
  auto image = Decode(picture);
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

PictureSize SizeFrom(QImageReader& reader) {
  QSize size = AnnouncedSize(reader);
  if (!size.isValid()) {
    // A format that cannot tell its size up front: decode to learn it.
    QImage image;
    if (!reader.canRead() || !reader.read(&image) || image.isNull()) return {};
    size = image.size();
  }
  if (!WithinPixelLimit(size)) return {};
  return {size.width(), size.height()};
}

}  // namespace

bool ReencodePicture(std::string_view source, std::string& target) {
  auto image = Decode(source);
  if (!image) return false;
  std::string jpeg = EncodeJpeg(*image);
  if (jpeg.empty()) return false;
  target = std::move(jpeg);  // source may view target: nothing of it is read after this
  return true;
}

std::string ScalePicture(std::string_view picture, int width, int height) {
  auto image = Scaled(picture, width, height);
  return image ? Encode(*image, "png") : std::string();
}

std::string ScalePictureToJpeg(std::string_view picture, int width, int height) {
  auto image = Scaled(picture, width, height);
  return image ? EncodeJpeg(*image) : std::string();
}

PictureSize MeasurePicture(std::string_view picture) {
  if (auto path = AsExistingFile(picture)) {
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&file);
    return SizeFrom(reader);
  }
  if (picture.size() < kMinPictureBytes) return {};
  MemoryDevice memory(picture);
  QImageReader reader(memory.device());
  return SizeFrom(reader);
}

int PictureWidth(std::string_view picture) { return MeasurePicture(picture).width; }

int PictureHeight(std::string_view picture) { return MeasurePicture(picture).height; }

}  // namespace qorvalin::platform
