#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qorvalin::platform {

// Paths are UTF-8 texts inside the program.
std::filesystem::path ToPath(std::string_view utf8_path);

inline constexpr std::uintmax_t kNoSizeLimit = static_cast<std::uintmax_t>(-1);

// The whole file as bytes; nothing when it cannot be read. Only a regular file
// is read: a FIFO, a device or a socket is refused at once (opened without
// waiting, never read), so no reader hangs on one, and a folder is refused
// too. A file bigger than `max_bytes` is refused rather than cut. `why`, when
// given, gets the reason in the seller's words: "不存在", "是文件夹",
// "不是普通文件", "超过 N 字节", "没有读取权限" or the system's own words
// ("" when the file was read).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* why = nullptr,
                                         std::uintmax_t max_bytes = kNoSizeLimit);

// Why the file cannot be read as ReadWholeFile reads it, without reading it:
// "" for a regular file this user may open and for a path that names nothing
// (the callers' defaults apply then), else the reason as ReadWholeFile says it.
std::string UnreadableBecause(const std::filesystem::path& path);

struct WriteOptions {
  bool owner_only = false;  // mode 0600: cookie files and settings
};

// Writes the whole file: a temporary file in the same folder, then a rename over
// the old one, so a reader never sees half a file. The temporary file gets an
// unpredictable name and is created only when that name is free, never
// through a link planted there. False when it failed.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// Copies a file the same way (temporary file, then rename); false when the
// source cannot be read or the copy cannot be written.
bool CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes from `folder` (not below it) the temporary files of the two writes
// above that a write killed between create and rename left behind: regular
// files of this user named as those writes name them, last changed longer
// ago than `older_than` (any write of another running copy is younger).
// Returns how many went.
int RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                              std::chrono::seconds older_than = std::chrono::hours(24));

// A GBK text file read as UTF-8 text; nothing when it cannot be read.
std::optional<std::string> ReadGbkTextFile(const std::filesystem::path& path);

// The UTF-8 text written as GBK bytes (characters GBK lacks become "?").
bool WriteGbkTextFile(const std::filesystem::path& path, std::string_view utf8, WriteOptions options = {});

}  // namespace qorvalin::platform
