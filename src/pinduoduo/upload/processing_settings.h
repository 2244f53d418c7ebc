#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/upload/picture_upload.h"
#include "platform/picture_processing.h"
#include "platform/profile_file.h"

// The picture processing of each kind (main, detail, colour pictures) in the
// window's settings file: one section per kind, named as its check box
// ("主图处理", "详情图处理", "颜色图处理"), one key per setting, the values in
// the file's forms ("真"/"假", texts as edit boxes keep them, numbers as text).
namespace qorvalin::pinduoduo {

// "主图处理", "详情图处理" or "颜色图处理" (any other kind counts as main).
std::string_view ProcessingSection(PictureKind kind);

// The kind's settings as entries of the file, for one write with the window's
// other values (platform::WriteProfileStrings). Detail pictures keep their
// shape, so their section has no square padding.
std::vector<platform::ProfileEntry> ProcessingEntries(PictureKind kind, const platform::PictureProcessing& settings);

// Writes the kind's section in one atomic replace (owner-only), keeping every
// other line of the file. False when nothing was written.
bool WritePictureProcessing(const std::filesystem::path& file, PictureKind kind,
                            const platform::PictureProcessing& settings);

// The kind's settings from the file. A missing or unreadable value keeps its
// default (every operation off); a number outside its control's range comes
// back clamped to it.
platform::PictureProcessing ReadPictureProcessing(const std::filesystem::path& file, PictureKind kind);

// What the run start asks before it starts: empty when the frame and logo
// files the switched-on operations name can be used; otherwise the message
// for the seller, naming the kind, the setting and the file, e.g.
// "主图处理的边框图片不存在或无法读取：/home/seller/边框.png".
std::string CheckProcessingFiles(PictureKind kind, const platform::PictureProcessing& settings);

// The three check boxes "主图处理", "详情图处理", "颜色图处理".
struct ProcessingSwitches {
  bool main = false, detail = false, colour = false;
  bool operator==(const ProcessingSwitches&) const = default;
};

// Settings of the three kinds, indexed by PictureKind.
using ProcessingByKind = std::array<platform::PictureProcessing, 3>;

// The kinds' settings as the settings file keeps them.
ProcessingByKind ReadPictureProcessingKinds(const std::filesystem::path& file);

// What a run starts with: a processor for each switched-on kind that changes
// anything, or, when a switched-on kind's frame or logo file cannot be used,
// no processors and the message naming the kind, the setting and the file
// (the run must not start).
struct RunProcessing {
  PictureProcessors processors;
  std::string problem;
};
RunProcessing PrepareRunProcessing(const ProcessingByKind& settings, ProcessingSwitches on);

}  // namespace qorvalin::pinduoduo
