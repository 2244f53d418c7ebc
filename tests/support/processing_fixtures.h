#pragma once

// Picture-processing settings with every operation on, as a seller who frames
// and marks collected pictures would set them: an uneven border cut off (so
// the white square has bands to add), a small turn, a frame and a text mark.
// Header-only so the benchmarks can use it as the tests do.

#include <string>

#include "platform/picture_processing.h"

namespace qorvalin::testing {

inline platform::PictureProcessing EveryOperation(std::string frame_path, std::string logo_path = {}) {
  platform::PictureProcessing s;
  s.crop = true;
  s.crop_top = 2;
  s.crop_bottom = 4;
  s.crop_left = 3;
  s.crop_right = 1;
  s.mirror = true;
  s.rotate = true;
  s.rotate_degrees = 3;
  s.pad_square = true;
  s.adjust = true;
  s.brightness = 10;
  s.contrast = 10;
  s.frame = true;
  s.frame_path = std::move(frame_path);
  s.watermark = true;
  s.watermark_text = "店铺水印 QV";
  s.watermark_font = "WenQuanYi Micro Hei";
  s.watermark_text_size = 6;
  s.watermark_colour = 0x203040;
  s.watermark_opacity = 60;
  s.logo_path = std::move(logo_path);
  s.logo_size = 25;
  s.watermark_position = platform::WatermarkPosition::BottomRight;
  s.watermark_margin = 3;
  return s;
}

}  // namespace qorvalin::testing
