#include "platform/picture_codecs.h"

#include "platform/picture_limits.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>

#include <libdeflate.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace qorvalin::platform::codecs {

bool WithinPixelLimit(QSize size) {
  return size.isValid() && size.width() > 0 && size.height() > 0 &&
         static_cast<std::int64_t>(size.width()) * size.height() <= kMaxPicturePixels;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// JPEG through libjpeg-turbo's own API rather than Qt's plug-in: Qt's reader
// and writer convert row by row through its generic image I/O and cannot
// decode at a reduced size on request. Pictures Qt would treat differently
// are left to Qt: those with a colour profile (Qt keeps it), CMYK ones, and
// anything TurboJPEG refuses.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjPtr = std::unique_ptr<void, TjDeleter>;

// One handle of each kind per thread: handles are not shared between threads.
tjhandle Decompressor() {
  thread_local TjPtr handle(tjInitDecompress());
  return handle.get();
}

tjhandle Compressor() {
  thread_local TjPtr handle(tjInitCompress());
  return handle.get();
}

// Qt's writer default, which the pictures sent so far were made with.
constexpr int kJpegQuality = 75;

bool LooksLikeJpeg(std::string_view bytes) {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// True when an APP2 segment before the image data carries an ICC profile.
bool JpegHasColourProfile(std::string_view bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return false;
    const unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // image data or end: no profile before it
    const std::size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    if (marker == 0xE2 && bytes.substr(at + 4, 12) == std::string_view("ICC_PROFILE\0", 12)) return true;
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

// Header facts of a JPEG TurboJPEG can decode the way Qt would.
struct JpegHeader {
  int width = 0;
  int height = 0;
  bool grey = false;
};

std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes) {
  if (!LooksLikeJpeg(bytes) || JpegHasColourProfile(bytes)) return std::nullopt;
  tjhandle tj = Decompressor();
  if (!tj) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colour = 0;
  if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                          &width, &height, &subsampling, &colour) != 0)
    return std::nullopt;
  if (colour == TJCS_CMYK || colour == TJCS_YCCK) return std::nullopt;
  return JpegHeader{width, height, colour == TJCS_GRAY};
}

// The smallest size the decoder can produce in the DCT domain that still
// covers `target`; the full size unless the target is at most half the
// picture both ways (a small smooth resample then finishes the job).
QSize ReducedDecodeSize(int width, int height, QSize target) {
  QSize best(width, height);
  if (!target.isValid() || target.width() <= 0 || target.height() <= 0 || target.width() * 2 > width ||
      target.height() * 2 > height)
    return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num >= f.denom) continue;
    const int w = TJSCALED(width, f), h = TJSCALED(height, f);
    if (w >= target.width() && h >= target.height() && static_cast<std::int64_t>(w) * h < static_cast<std::int64_t>(best.width()) * best.height())
      best = QSize(w, h);
  }
  return best;
}

// Decodes a JPEG, at a reduced size when `target` allows it. Nothing when the
// picture is not one for TurboJPEG (see above) or is beyond the pixel limit.
std::optional<QImage> DecodeJpeg(std::string_view bytes, QSize target) {
  auto header = ReadJpegHeader(bytes);
  if (!header || !WithinPixelLimit(QSize(header->width, header->height))) return std::nullopt;
  const QSize size = ReducedDecodeSize(header->width, header->height, target);
  // Pictures that are resampled afterwards lose nothing to the simpler chroma
  // upsampling that the smooth resample blurs over anyway.
  const bool resampled = target.isValid() && target != size;
  QImage image(size, header->grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  const int rc = tjDecompress2(Decompressor(), reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned long>(bytes.size()), image.bits(), size.width(),
                               static_cast<int>(image.bytesPerLine()), size.height(),
                               header->grey ? TJPF_GRAY : TJPF_BGRA, resampled ? TJFLAG_FASTUPSAMPLE : 0);
  // A warning (a cut-off picture, say) still gives every row, the missing
  // ones filled in, as Qt's reader does.
  if (rc != 0 && tjGetErrorCode(Decompressor()) != TJERR_WARNING) return std::nullopt;
  return image;
}

// Encodes with TurboJPEG at the writer's default settings (quality 75, 4:2:0
// colour, grey pictures as grey); nothing for a picture that carries a colour
// space or texts, which Qt's writer keeps in the file.
std::optional<std::string> EncodeJpegDirect(const QImage& image) {
  if (image.colorSpace().isValid() || !image.textKeys().isEmpty()) return std::nullopt;
  QImage source = image;
  int format = TJPF_BGRX;
  bool grey = false;
  switch (source.format()) {
    case QImage::Format_RGB32:
      break;
    case QImage::Format_RGB888:
      format = TJPF_RGB;
      break;
    case QImage::Format_Grayscale8:
      grey = true;
      break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
      grey = source.isGrayscale();
      source = source.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
      break;
    default:
      source = source.convertToFormat(QImage::Format_RGB32);
      break;
  }
  if (grey) format = TJPF_GRAY;
  tjhandle tj = Compressor();
  if (!tj || source.isNull()) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompress2(tj, source.constBits(), source.width(), static_cast<int>(source.bytesPerLine()), source.height(),
                             format, &out, &out_size, grey ? TJSAMP_GRAY : TJSAMP_420, kJpegQuality, 0);
  std::optional<std::string> jpeg;
  if (rc == 0 && out) jpeg.emplace(reinterpret_cast<const char*>(out), out_size);
  tjFree(out);
  return jpeg;
}

// Re-encoding a JPEG at its own size without leaving the DCT domain: the
// coefficients are read, requantised from the picture's tables to the
// quality-75 tables and written again. No inverse and forward transform, no
// colour conversion, no chroma resampling: the same quality settings for a
// fraction of the work, and one rounding less than going through pixels.
// Only for the pictures whose layout the pixel path would give back anyway
// (8-bit grey, or YCbCr with 4:2:0 colour, no colour profile); nothing for the
// others and on any error.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegFailed(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  std::longjmp(failure->jump, 1);
}

void JpegMessage(j_common_ptr, int) {}  // warnings (a cut-off picture) are not errors here either

bool TranscodableLayout(const jpeg_decompress_struct& source) {
  if (source.data_precision != 8) return false;
  if (source.num_components == 1) return source.jpeg_color_space == JCS_GRAYSCALE;
  if (source.num_components != 3 || source.jpeg_color_space != JCS_YCbCr) return false;
  const jpeg_component_info* c = source.comp_info;
  return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
         c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// Multiplies every coefficient by old step / new step, rounding to the
// nearest; nothing to do for a component already at the new steps.
void Requantise(j_decompress_ptr source, jvirt_barray_ptr* coefficients, const j_compress_ptr target) {
  for (int ci = 0; ci < source->num_components; ++ci) {
    const jpeg_component_info& in = source->comp_info[ci];
    const JQUANT_TBL* from = in.quant_table;
    const JQUANT_TBL* to = target->quant_tbl_ptrs[target->comp_info[ci].quant_tbl_no];
    if (!from || !to) return;
    float ratio[DCTSIZE2];
    bool same = true;
    for (int k = 0; k < DCTSIZE2; ++k) {
      ratio[k] = static_cast<float>(from->quantval[k]) / static_cast<float>(std::max<int>(to->quantval[k], 1));
      same = same && from->quantval[k] == to->quantval[k];
    }
    if (same) continue;
    for (JDIMENSION row = 0; row < in.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*source->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(source), coefficients[ci],
                                                               row, 1, TRUE);
      for (JDIMENSION b = 0; b < in.width_in_blocks; ++b) {
        JCOEF* block = blocks[0][b];
        // Branch-free, so the compiler can do 8 or 16 at a time. Out-of-range
        // values only come from broken tables; the encoder refuses them.
        for (int k = 0; k < DCTSIZE2; ++k) {
          const float v = std::min(std::max(static_cast<float>(block[k]) * ratio[k], -32767.0f), 32767.0f);
          block[k] = static_cast<JCOEF>(static_cast<int>(v + std::copysign(0.5f, v)));
        }
      }
    }
  }
}

struct MemoryOut {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~MemoryOut() { std::free(data); }
};

// No object with a destructor may be created between setjmp and the end:
// libjpeg leaves by longjmp.
bool TranscodeSteps(jpeg_decompress_struct& source, jpeg_compress_struct& target, JpegFailure& failure,
                    std::string_view bytes, MemoryOut& out) {
  if (setjmp(failure.jump)) return false;
  jpeg_create_decompress(&source);
  jpeg_create_compress(&target);
  jpeg_mem_src(&source, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&source, TRUE) != JPEG_HEADER_OK || !TranscodableLayout(source) ||
      !WithinPixelLimit(QSize(static_cast<int>(source.image_width), static_cast<int>(source.image_height))))
    return false;
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
  if (!coefficients) return false;
  jpeg_copy_critical_parameters(&source, &target);
  jpeg_set_quality(&target, kJpegQuality, TRUE);
  target.comp_info[0].quant_tbl_no = 0;
  for (int ci = 1; ci < target.num_components; ++ci) target.comp_info[ci].quant_tbl_no = 1;
  target.optimize_coding = FALSE;
  Requantise(&source, coefficients, &target);
  jpeg_mem_dest(&target, &out.data, &out.size);
  jpeg_write_coefficients(&target, coefficients);
  jpeg_finish_compress(&target);
  jpeg_finish_decompress(&source);
  return true;
}

std::optional<std::string> TranscodeJpeg(std::string_view bytes) {
  if (!LooksLikeJpeg(bytes) || JpegHasColourProfile(bytes)) return std::nullopt;
  jpeg_decompress_struct source{};
  jpeg_compress_struct target{};
  JpegFailure failure{};
  source.err = jpeg_std_error(&failure.manager);
  target.err = &failure.manager;
  failure.manager.error_exit = JpegFailed;
  failure.manager.emit_message = JpegMessage;
  MemoryOut out;
  const bool ok = TranscodeSteps(source, target, failure, bytes, out);
  jpeg_destroy_compress(&target);
  jpeg_destroy_decompress(&source);
  if (!ok || !out.data || out.size == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

// The plain PNG of a photograph (8-bit RGB, no transparency, not interlaced,
// no colour space, gamma or text) read straight into RGB888 rows: the pixels
// Qt's reader would give, without its filler byte per pixel that the JPEG
// writer then strips again. Anything else, or any error, is left to Qt, so
// what Qt accepts, refuses and carries along (colour space, text) is kept.
struct PngSource {
  std::string_view bytes;
  std::size_t pos = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->pos < count) png_error(png, "truncated");
  std::memcpy(out, source->bytes.data() + source->pos, count);
  source->pos += count;
}

void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

enum class PngRead { Done, NotPlain, Failed };

// No object with a destructor lives here: libpng leaves by longjmp.
PngRead ReadPlainPng(png_structp png, png_infop info, QImage& image) {
  if (setjmp(png_jmpbuf(png))) return PngRead::Failed;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (depth != 8 || colour != PNG_COLOR_TYPE_RGB || interlace != PNG_INTERLACE_NONE) return PngRead::NotPlain;
  if (png_get_valid(png, info, PNG_INFO_tRNS | PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_sRGB | PNG_INFO_iCCP |
                                   PNG_INFO_oFFs))
    return PngRead::NotPlain;
  png_textp text = nullptr;
  if (png_get_text(png, info, &text, nullptr) > 0) return PngRead::NotPlain;
  png_uint_32 dpm_x = 0, dpm_y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  const bool physical = png_get_pHYs(png, info, &dpm_x, &dpm_y, &unit) != 0;
  if (physical && unit != PNG_RESOLUTION_METER) return PngRead::NotPlain;
  if (!WithinPixelLimit(QSize(static_cast<int>(width), static_cast<int>(height)))) return PngRead::NotPlain;
  image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
  if (image.isNull()) return PngRead::NotPlain;
  if (physical) {
    image.setDotsPerMeterX(static_cast<int>(dpm_x));
    image.setDotsPerMeterY(static_cast<int>(dpm_y));
  }
  for (int y = 0; y < image.height(); ++y) png_read_row(png, image.scanLine(y), nullptr);
  png_read_end(png, info);
  if (png_get_text(png, info, &text, nullptr) > 0) return PngRead::NotPlain;
  return PngRead::Done;
}

// The same plain PNG read without libpng: its pixel data inflated in one
// piece by libdeflate (zlib's inflate is three quarters of libpng's time on a
// photograph) and unfiltered straight into the picture's rows. It accepts
// exactly the pictures the libpng reader above accepts, with every checksum
// verified, and leaves anything unusual (a palette, a chunk it does not
// know, data that does not come out at the exact size) to that reader.
struct DeflateDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

bool UnfilterRows(const unsigned char* data, int width, int height, QImage& image) {
  constexpr std::size_t bpp = 3;
  const std::size_t row = static_cast<std::size_t>(width) * bpp;
  const unsigned char* prev = nullptr;
  for (int y = 0; y < height; ++y) {
    const unsigned char filter = *data++;
    const unsigned char* in = data;
    unsigned char* out = image.scanLine(y);
    data += row;
    if (!prev && (filter == 2 || filter == 3 || filter == 4)) {
      // The row above the first one counts as zeros: Up is None, Average and
      // Paeth are Sub-like; done with an explicit zero row to keep one routine.
      static thread_local std::vector<unsigned char> zeros;
      zeros.assign(row, 0);
      prev = zeros.data();
    }
    switch (filter) {
      case 0:
        std::memcpy(out, in, row);
        break;
      case 1:
        for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<unsigned char>(in[i] + (i >= bpp ? out[i - bpp] : 0));
        break;
      case 2:
        for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
        break;
      case 3:
        for (std::size_t i = 0; i < row; ++i)
          out[i] = static_cast<unsigned char>(in[i] + (((i >= bpp ? out[i - bpp] : 0) + prev[i]) >> 1));
        break;
      case 4:
        for (std::size_t i = 0; i < row; ++i) {
          const int a = i >= bpp ? out[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          out[i] = static_cast<unsigned char>(in[i] + predicted);
        }
        break;
      default:
        return false;
    }
    prev = out;
  }
  return true;
}

enum class FastPng { Done, NotHere };

FastPng DecodePlainPngFast(std::string_view bytes, QImage& image) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t at = 8;
  int width = 0, height = 0;
  bool physical = false, ended = false, data_done = false;
  std::uint32_t dpm_x = 0, dpm_y = 0;
  std::string_view first_data;
  std::string joined_data;  // only when the pixel data comes in several chunks
  while (!ended) {
    if (size - at < 12) return FastPng::NotHere;
    const std::uint32_t length = BigEndian32(p + at);
    if (length > size - at - 12) return FastPng::NotHere;
    const unsigned char* type = p + at + 4;
    const unsigned char* body = p + at + 8;
    if (libdeflate_crc32(0, type, length + 4) != BigEndian32(body + length)) return FastPng::NotHere;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    const bool first = at == 8;
    at += 12 + length;
    if (first != (name == "IHDR")) return FastPng::NotHere;
    if (name == "IHDR") {
      if (length != 13 || body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0)
        return FastPng::NotHere;
      const std::uint32_t w = BigEndian32(body), h = BigEndian32(body + 4);
      // libpng's own default limit on either side, which the reader above has.
      if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) return FastPng::NotHere;
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      if (!WithinPixelLimit(QSize(width, height))) return FastPng::NotHere;
    } else if (name == "IDAT") {
      if (data_done) return FastPng::NotHere;  // pixel data must come in one run of chunks
      const std::string_view piece(reinterpret_cast<const char*>(body), length);
      if (first_data.data() == nullptr) {
        first_data = piece;
      } else {
        if (joined_data.empty()) joined_data.assign(first_data);
        joined_data.append(piece);
      }
    } else if (name == "IEND") {
      ended = true;
    } else {
      if (first_data.data() != nullptr) data_done = true;
      if (name == "pHYs") {
        if (length != 9 || body[8] != 1) return FastPng::NotHere;  // only metres, as above
        physical = true;
        dpm_x = BigEndian32(body);
        dpm_y = BigEndian32(body + 4);
        continue;
      }
      // Critical chunks other than the three above, and the ancillary ones
      // the libpng reader refuses (transparency, colour data, texts), go there.
      if (name[0] >= 'A' && name[0] <= 'Z') return FastPng::NotHere;
      for (std::string_view refused : {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "oFFs", "tEXt", "zTXt", "iTXt"})
        if (name == refused) return FastPng::NotHere;
    }
  }
  if (first_data.data() == nullptr || width == 0) return FastPng::NotHere;
  const std::string_view compressed = joined_data.empty() ? first_data : std::string_view(joined_data);
  const std::size_t expected = static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * 3);
  auto filtered = std::make_unique_for_overwrite<unsigned char[]>(expected);
  thread_local std::unique_ptr<libdeflate_decompressor, DeflateDeleter> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return FastPng::NotHere;
  std::size_t produced = 0;
  if (libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), filtered.get(), expected,
                                 &produced) != LIBDEFLATE_SUCCESS ||
      produced != expected)
    return FastPng::NotHere;
  QImage decoded(width, height, QImage::Format_RGB888);
  if (decoded.isNull() || !UnfilterRows(filtered.get(), width, height, decoded)) return FastPng::NotHere;
  if (physical) {
    decoded.setDotsPerMeterX(static_cast<int>(dpm_x));
    decoded.setDotsPerMeterY(static_cast<int>(dpm_y));
  }
  image = std::move(decoded);
  return FastPng::Done;
}

// Walks the chunk headers of a PNG (and nothing else) and refuses one whose
// chunk other than IDAT declares more than kMaxPngChunkBytes; IDAT is
// streamed by every decoder, never held whole. Stops at IEND or at the end
// of what is there (a truncated picture fails in the decoder on its own).
bool PngChunksBounded(QIODevice& device) {
  const qint64 start = device.pos();
  char signature[8];
  bool bounded = true;
  if (device.read(signature, 8) == 8 && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0) {
    qint64 at = start + 8;
    unsigned char head[8];
    while (device.seek(at) && device.read(reinterpret_cast<char*>(head), 8) == 8) {
      const std::uint32_t length = BigEndian32(head);
      const bool data = std::memcmp(head + 4, "IDAT", 4) == 0;
      if (!data && length > kMaxPngChunkBytes) {
        bounded = false;
        break;
      }
      if (std::memcmp(head + 4, "IEND", 4) == 0) break;
      at += 12 + static_cast<qint64>(length);
    }
  }
  device.seek(start);
  return bounded;
}

bool PngChunksBounded(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return PngChunksBounded(buffer);
}

std::optional<QImage> DecodePlainPng(std::string_view bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
  if (!PngChunksBounded(bytes)) return std::nullopt;
  if (QImage fast; DecodePlainPngFast(bytes, fast) == FastPng::Done) return fast;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
  if (!png) return std::nullopt;
  // The chunk walk above already refused such pictures; this keeps libpng
  // itself (and what it inflates from compressed text) within the same bound.
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_infop info = png_create_info_struct(png);
  PngSource source{bytes};
  QImage image;
  PngRead outcome = PngRead::Failed;
  if (info) {
    png_set_read_fn(png, &source, ReadPngBytes);
    outcome = ReadPlainPng(png, info, image);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (outcome != PngRead::Done) return std::nullopt;
  return image;
}

}  // namespace qorvalin::platform::codecs
