/*
 * Maps each kind's picture-processing settings to and from one section of the window's profile
 * file through a single table of settings, each with a key, a writer and a reader, and turns the
 * settings into the processors a run uses. Writing clamps the settings, then emits one entry per
 * table row, leaving out square padding for detail pictures; reading starts from defaults, applies
 * each non-empty value whose key matches a row, and clamps the result. Before a run,
 * PrepareRunProcessing loads the frame and logo files of each switched-on kind that changes
 * anything, once, and builds a shared processor from them; the first kind that fails stops the run
 * with its message.
 */
#include "pinduoduo/upload/processing_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "pinduoduo/upload/listing_rules.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"

namespace qorvalin::pinduoduo {
namespace {

using platform::PictureProcessing;

// The whole text as a number; "nan" and "inf", which from_chars takes, are no
// setting's value and read as none.
std::optional<double> ReadSettingNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A partial parse reads as none: for "12px" from_chars stops at 'p', so ptr is not end; an empty
  // text or a leading space fails with an error code.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ReadColour(std::string_view text) {
  // Only the form #RRGGBB is taken; base-16 from_chars accepts either letter case, so "#ff8000"
  // reads 0xFF8000, while "#FF80" or "#FF8000A" are refused by the length check.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ColourText(std::uint32_t rgb) {
  char buffer[8];
  // %06X always gives six upper-case digits for the masked value, so the seven characters and the
  // terminator fit the eight bytes; 0xFF8000 writes "#FF8000", which ReadColour reads back
  // unchanged.
  std::snprintf(buffer, sizeof buffer, "#%06X", rgb & 0xFFFFFFu);
  return buffer;
}

constexpr std::string_view kTextMark = "文字";
constexpr std::string_view kLogoMark = "图片";

// Whole numbers are read as numbers: far outside any range they still clamp
// to its end (ClampedProcessing, after reading) instead of overflowing.
std::optional<int> ReadWhole(std::string_view text) {
  const std::optional<double> n = ReadSettingNumber(text);
  if (!n) return std::nullopt;
  // Clamping the double to ±1e6 before the cast keeps it within int range; the cast truncates
  // toward zero, so "12.9" reads 12 and "-3.5" reads -3.
  return static_cast<int>(std::min(std::max(*n, -1e6), 1e6));
}

std::optional<platform::WatermarkKind> ReadWatermarkKind(std::string_view text) {
  if (text == kTextMark) return platform::WatermarkKind::Text;
  if (text == kLogoMark) return platform::WatermarkKind::Logo;
  return std::nullopt;
}

std::string WatermarkKindText(platform::WatermarkKind kind) {
  return std::string(kind == platform::WatermarkKind::Logo ? kLogoMark : kTextMark);
}

std::optional<platform::WatermarkPosition> ReadPosition(std::string_view text) {
  const std::optional<int> n = ReadWhole(text);
  if (!n) return std::nullopt;
  // An out-of-range number still yields a position: "15" reads 9 and "-7" reads -1.
  return static_cast<platform::WatermarkPosition>(std::min(std::max(*n, -1), 9));  // clamped with the rest
}

std::string PositionText(platform::WatermarkPosition position) { return std::to_string(static_cast<int>(position)); }

// Always yields a value, so a text DecodeEditText cannot decode sets the field to empty instead of
// leaving its default.
std::optional<std::string> ReadText(std::string_view text) { return DecodeEditText(text).value_or(""); }

std::string WholeText(int value) { return std::to_string(value); }

// One setting: its key and how its value goes to and from the file. A value
// that cannot be read leaves the setting at its default.
struct Setting {
  std::string_view key;
  std::function<std::string(const PictureProcessing&)> write;
  std::function<void(PictureProcessing&, std::string_view)> read;
};

template <typename T, typename Encode, typename Decode>
Setting Member(std::string_view key, T PictureProcessing::*member, Encode encode, Decode decode) {
  // The read side assigns only when the decoder yields a value, converting it with static_cast to
  // the member's type, so one decoder such as ReadSettingNumber serves members of several numeric
  // types.
  return {key, [member, encode](const PictureProcessing& s) { return encode(s.*member); },
          [member, decode](PictureProcessing& s, std::string_view value) {
            if (auto read = decode(value)) s.*member = static_cast<T>(*read);
          }};
}

const std::vector<Setting>& Settings() {
  using P = PictureProcessing;
  // Built once, on first use; its order is the order in which ProcessingEntries writes the keys.
  static const std::vector<Setting> settings = {
      Member("裁边", &P::crop, EncodeFlag, DecodeFlag),
      Member("裁边_上", &P::crop_top, FormatNumber, ReadSettingNumber),
      Member("裁边_下", &P::crop_bottom, FormatNumber, ReadSettingNumber),
      Member("裁边_左", &P::crop_left, FormatNumber, ReadSettingNumber),
      Member("裁边_右", &P::crop_right, FormatNumber, ReadSettingNumber),
      Member("水平镜像", &P::mirror, EncodeFlag, DecodeFlag),
      Member("旋转", &P::rotate, EncodeFlag, DecodeFlag),
      Member("旋转_角度", &P::rotate_degrees, FormatNumber, ReadSettingNumber),
      Member("补白成正方形", &P::pad_square, EncodeFlag, DecodeFlag),
      Member("亮度对比度", &P::adjust, EncodeFlag, DecodeFlag),
      Member("亮度", &P::brightness, WholeText, ReadWhole),
      Member("对比度", &P::contrast, WholeText, ReadWhole),
      Member("边框", &P::frame, EncodeFlag, DecodeFlag),
      Member("边框_图片", &P::frame_path, EncodeEditText, ReadText),
      Member("水印", &P::watermark, EncodeFlag, DecodeFlag),
      Member("水印_类型", &P::watermark_kind, WatermarkKindText, ReadWatermarkKind),
      Member("水印_文字", &P::watermark_text, EncodeEditText, ReadText),
      Member("水印_字体", &P::watermark_font, EncodeEditText, ReadText),
      Member("水印_文字大小", &P::watermark_text_size, WholeText, ReadWhole),
      Member("水印_颜色", &P::watermark_colour, ColourText, ReadColour),
      Member("水印_不透明度", &P::watermark_opacity, WholeText, ReadWhole),
      Member("水印_图片", &P::logo_path, EncodeEditText, ReadText),
      Member("水印_图片大小", &P::logo_size, WholeText, ReadWhole),
      Member("水印_位置", &P::watermark_position, PositionText, ReadPosition),
      Member("水印_边距", &P::watermark_margin, WholeText, ReadWhole),
  };
  return settings;
}

// Only detail pictures keep their shape; main and colour pictures may be padded square.
bool KindKeepsShape(PictureKind kind) { return kind == PictureKind::Detail; }

std::string_view ProblemText(platform::OverlayProblem problem) {
  switch (problem) {
    case platform::OverlayProblem::Missing: return "不存在或无法读取";
    case platform::OverlayProblem::NotPicture: return "不是图片";
    case platform::OverlayProblem::TooLarge: return "超过图片大小上限";
    case platform::OverlayProblem::None: break;
  }
  return "";
}

}  // namespace

std::string_view ProcessingSection(PictureKind kind) {
  switch (kind) {
    case PictureKind::Detail: return "详情图处理";
    case PictureKind::Colour: return "颜色图处理";
    case PictureKind::Main: break;
  }
  return "主图处理";
}

std::vector<platform::ProfileEntry> ProcessingEntries(PictureKind kind, const PictureProcessing& settings) {
  // The same clamping ReadPictureProcessing applies after reading, so what is written is what
  // would be read back.
  const PictureProcessing s = platform::ClampedProcessing(settings);
  const std::string section(ProcessingSection(kind));
  std::vector<platform::ProfileEntry> entries;
  for (const Setting& setting : Settings()) {
    // Skipping the key here pairs with the forced pad_square = false on reading: a detail section
    // never holds or uses square padding.
    if (KindKeepsShape(kind) && setting.key == "补白成正方形") continue;
    entries.push_back({section, std::string(setting.key), setting.write(s)});
  }
  return entries;
}

bool WritePictureProcessing(const std::filesystem::path& file, PictureKind kind, const PictureProcessing& settings) {
  std::error_code ec;
  // The folder's error stays in ec; the caller learns of a failure only through the write's own
  // result.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  return platform::WriteProfileStrings(file, ProcessingEntries(kind, settings), {.owner_only = true});
}

PictureProcessing ReadPictureProcessing(const std::filesystem::path& file, PictureKind kind) {
  PictureProcessing s;
  for (const auto& [key, value] : platform::ReadProfileSection(file, ProcessingSection(kind), kSettingsValueLimit)) {
    // An empty value is skipped, keeping the default; a key that matches no row of the table
    // changes nothing.
    if (value.empty()) continue;
    for (const Setting& setting : Settings())
      if (setting.key == key) setting.read(s, value);
  }
  // Forced off even when the file holds the key, so a hand-edited detail section cannot pad detail
  // pictures square.
  if (KindKeepsShape(kind)) s.pad_square = false;
  return platform::ClampedProcessing(s);
}

namespace {

// Reads the frame and logo files the switched-on operations name, each once;
// the message naming the kind, the setting and the file when one cannot be used.
std::string LoadProcessingFiles(PictureKind kind, const PictureProcessing& settings, QImage& frame, QImage& logo) {
  struct File {
    bool used;
    std::string_view setting;
    // References into settings and the caller's images: the array is only valid within this call.
    const std::string& path;
    QImage& picture;
  };
  const File files[] = {
      {settings.frame, "边框图片", settings.frame_path, frame},
      {settings.watermark && settings.watermark_kind == platform::WatermarkKind::Logo, "水印图片", settings.logo_path,
       logo},
  };
  for (const File& f : files) {
    if (!f.used) continue;
    std::string message = std::string(ProcessingSection(kind)) + "的" + std::string(f.setting);
    // An empty path fails without touching the disk, e.g. "主图处理的边框图片未选择".
    if (f.path.empty()) return message + "未选择";
    platform::OverlayFile loaded = platform::LoadOverlayFile(platform::ToPath(f.path));
    if (loaded.problem != platform::OverlayProblem::None)
      return message + std::string(ProblemText(loaded.problem)) + "：" + f.path;
    // Reached only after a good load; a failure returns before any later file is read, leaving
    // that image untouched.
    f.picture = std::move(loaded.picture);
  }
  return {};
}

}  // namespace

std::string CheckProcessingFiles(PictureKind kind, const PictureProcessing& settings) {
  QImage frame, logo;
  // Loads into throwaway images; it checks the named files regardless of whether the kind is
  // switched on or changes anything.
  return LoadProcessingFiles(kind, settings, frame, logo);
}

ProcessingByKind ReadPictureProcessingKinds(const std::filesystem::path& file) {
  // Built in PictureKind order (0, 1, 2), matching how PrepareRunProcessing indexes the array.
  return {ReadPictureProcessing(file, PictureKind::Main), ReadPictureProcessing(file, PictureKind::Detail),
          ReadPictureProcessing(file, PictureKind::Colour)};
}

RunProcessing PrepareRunProcessing(const ProcessingByKind& settings, ProcessingSwitches on) {
  RunProcessing out;
  struct Kind {
    bool switched_on;
    PictureKind kind;
    std::shared_ptr<const platform::PictureProcessor> PictureProcessors::*slot;
  };
  const Kind kinds[] = {{on.main, PictureKind::Main, &PictureProcessors::main},
                        {on.detail, PictureKind::Detail, &PictureProcessors::detail},
                        {on.colour, PictureKind::Colour, &PictureProcessors::colour}};
  for (const Kind& k : kinds) {
    // The kind's int value is its index in ProcessingByKind: Main 0, Detail 1, Colour 2.
    const platform::PictureProcessing& chosen = settings[static_cast<std::size_t>(k.kind)];
    // A kind switched off or changing nothing keeps a null slot, so its pictures pass unprocessed.
    if (!k.switched_on || !platform::AnyProcessing(chosen)) continue;
    // Pictures sent without the watermark the seller asked for would be a
    // silent failure: the run does not start instead.
    if (platform::WantsTextWatermark(chosen) && !platform::CanDrawText())
      return {{}, std::string(ProcessingSection(k.kind)) + "的文字水印无法绘制(程序没有图形环境)"};
    // The files are read once: for the check and for the processor.
    QImage frame, logo;
    if (std::string problem = LoadProcessingFiles(k.kind, chosen, frame, logo); !problem.empty())
      return {{}, std::move(problem)};
    // The member pointer picks the slot; the loaded images move into the processor, which is const
    // and shared by the workers.
    out.processors.*k.slot = std::make_shared<const platform::PictureProcessor>(chosen, std::move(frame), std::move(logo));
  }
  return out;
}

}  // namespace qorvalin::pinduoduo
