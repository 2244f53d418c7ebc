#pragma once

// Real pictures made on the spot for the picture tests and benchmarks: encoded
// by Qt's own writers, with a deterministic photo-like pattern (gradients plus
// noise) so the encoded sizes are those of real photographs. Header-only so
// the benchmarks can use it without the test-support library.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorvalin::testing {

struct PictureSpec {
  int width = 100;
  int height = 100;
  const char* format = "jpeg";  // any format Qt writes: jpeg png gif bmp tiff webp ico icns
  int quality = -1;             // writer default unless set
  bool alpha = false;           // a half-transparent picture (ARGB)
  int noise = 24;               // 0 = smooth gradients only (compresses very well)
};

inline QImage PatternImage(const PictureSpec& spec) {
  QImage image(spec.width, spec.height, spec.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(spec.width * 7919 + spec.height);
  for (int y = 0; y < spec.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < spec.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int n = spec.noise ? static_cast<int>((seed >> 24) % (spec.noise * 2 + 1)) - spec.noise : 0;
      auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
      int r = clamp(x * 255 / (spec.width ? spec.width : 1) + n);
      int g = clamp(y * 255 / (spec.height ? spec.height : 1) + n);
      int b = clamp(((x / 37 + y / 23) % 2 ? 200 : 60) + n);
      line[x] = qRgba(r, g, b, spec.alpha ? 128 : 255);
    }
  }
  return image;
}

inline std::string EncodeImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

// Qt reads GIF but has no GIF writer: a 256-grey GIF with LZW codes kept at 9
// bits (a clear code every 254 pixels), which every decoder reads.
inline std::string EncodeGif(const QImage& image) {
  const int w = image.width(), h = image.height();
  std::string gif = "GIF89a";
  auto put16 = [&gif](int v) { gif.push_back(static_cast<char>(v & 0xFF)); gif.push_back(static_cast<char>((v >> 8) & 0xFF)); };
  put16(w);
  put16(h);
  gif += std::string("\xF7\x00\x00", 3);  // global table of 256 entries
  for (int i = 0; i < 256; ++i) gif += std::string(3, static_cast<char>(i));
  gif += ",";
  put16(0);
  put16(0);
  put16(w);
  put16(h);
  gif.push_back(0);
  gif.push_back(8);  // minimum code size
  std::string codes;
  std::uint32_t bits = 0;
  int nbits = 0;
  auto put_code = [&](int code) {
    bits |= static_cast<std::uint32_t>(code) << nbits;
    nbits += 9;
    while (nbits >= 8) { codes.push_back(static_cast<char>(bits & 0xFF)); bits >>= 8; nbits -= 8; }
  };
  int run = 0;
  put_code(256);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (run == 254) { put_code(256); run = 0; }
      put_code(qGray(image.pixel(x, y)));
      ++run;
    }
  put_code(257);
  if (nbits > 0) codes.push_back(static_cast<char>(bits & 0xFF));
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    gif.push_back(static_cast<char>(n));
    gif += codes.substr(at, n);
  }
  gif.push_back(0);
  gif += ";";
  return gif;
}

inline std::string MakePicture(const PictureSpec& spec) {
  if (std::string_view(spec.format) == "gif") return EncodeGif(PatternImage(spec));
  return EncodeImage(PatternImage(spec), spec.format, spec.quality);
}

// A store frame as sellers make them: a transparent middle, an opaque band
// of `band` pixels along every edge, and a half-transparent badge in the top
// left corner inside the band.
inline QImage FrameImage(int width, int height, int band) {
  QImage frame(width, height, QImage::Format_ARGB32);
  frame.fill(Qt::transparent);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool edge = x < band || y < band || x >= width - band || y >= height - band;
      const bool badge = !edge && x < band + width / 5 && y < band + height / 8;
      if (edge) frame.setPixel(x, y, qRgba(200, 20, 40, 255));
      else if (badge) frame.setPixel(x, y, qRgba(250, 200, 0, 160));
    }
  return frame;
}

// The decoded picture, for checks on what an operation produced.
inline QImage DecodeImage(std::string_view bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.read();
}

// The format Qt recognises in the bytes ("jpeg", "png", ...); "" when none.
inline std::string PictureFormat(std::string_view bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&buffer).toStdString();
}

inline bool IsJpeg(std::string_view bytes) {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

inline bool IsPng(std::string_view bytes) { return bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }

namespace detail {
inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}
inline void PutBigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
inline void PutChunk(std::string& out, std::string_view type, std::string_view data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  PutBigEndian(out, Crc32(body));
}
}  // namespace detail

// A valid 1-bit grey PNG of side x side white pixels, made without ever
// holding the pixels as a picture: small on disk, huge once decoded.
inline std::string HugeBlankPng(int side) {
  std::string ihdr;
  detail::PutBigEndian(ihdr, static_cast<std::uint32_t>(side));
  detail::PutBigEndian(ihdr, static_cast<std::uint32_t>(side));
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, filter 0, no interlace
  std::size_t row = 1 + (static_cast<std::size_t>(side) + 7) / 8;
  QByteArray raw(static_cast<qsizetype>(row * side), '\xFF');
  for (int y = 0; y < side; ++y) raw[static_cast<qsizetype>(row * y)] = 0;  // filter byte "none"
  QByteArray packed = qCompress(raw, 9);  // 4-byte length, then a zlib stream
  std::string png("\x89PNG\r\n\x1a\n", 8);
  detail::PutChunk(png, "IHDR", ihdr);
  detail::PutChunk(png, "IDAT", std::string_view(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4)));
  detail::PutChunk(png, "IEND", {});
  return png;
}

// A PNG of one pixel whose chunk `type` declares `declared` bytes of data, of
// which only a few follow: the whole file stays about 132 bytes. `after_pixels`
// puts that chunk after complete pixel data, where it is read last.
inline std::string PngDeclaringChunk(std::string_view type, std::uint32_t declared, bool after_pixels = false) {
  std::string ihdr;
  detail::PutBigEndian(ihdr, 1);
  detail::PutBigEndian(ihdr, 1);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  detail::PutChunk(png, "IHDR", ihdr);
  if (after_pixels) {
    QByteArray packed = qCompress(QByteArray(4, '\0'));  // filter byte and one black pixel
    detail::PutChunk(png, "IDAT", std::string_view(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4)));
  }
  detail::PutBigEndian(png, declared);
  png += type;
  png += "Comment";
  png.resize(132, 'x');
  return png;
}

// `png` wrapped as the one picture of a Windows icon file (a 6-byte header and
// one 16-byte entry before it), as Qt's icon reader would take it apart.
inline std::string IconFileHolding(std::string_view png) {
  auto put16 = [](std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  std::string ico;
  for (unsigned v : {0u, 1u, 1u}) put16(ico, v);  // reserved, icon, one entry
  ico += std::string("\x01\x01\x00\x00", 4);      // 1 x 1, no palette
  put16(ico, 1);                                     // planes
  put16(ico, 32);                                    // bits a pixel
  for (std::uint32_t v : {static_cast<std::uint32_t>(png.size()), 22u}) {  // size and place of the picture
    put16(ico, v & 0xFFFF);
    put16(ico, v >> 16);
  }
  ico += png;
  return ico;
}

// `png` wrapped as the one element of an Apple icon file ("ic08", 256 x 256).
inline std::string AppleIconFileHolding(std::string_view png) {
  std::string icns = "icns";
  detail::PutBigEndian(icns, static_cast<std::uint32_t>(16 + png.size()));
  icns += "ic08";
  detail::PutBigEndian(icns, static_cast<std::uint32_t>(8 + png.size()));
  icns += png;
  return icns;
}

}  // namespace qorvalin::testing
