#include "platform/archive.h"

#include "platform/process_run.h"
#include "platform/program_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

// A new, empty folder inside `parent`; empty path when none could be made.
fs::path MakeStagingFolder(const fs::path& parent) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, sizeof(kLetters) - 2);
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string name = ".qv-extract-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    std::error_code ec;
    fs::path candidate = parent / name;
    if (fs::create_directory(candidate, ec) && !ec) return candidate;
  }
  return {};
}

struct RemoveOnExit {
  fs::path folder;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

// Moves every regular file of `from` to the same place below `to`. Links and
// special files stay behind (and go with the staging folder), so an archive
// can never make a later write land outside the output folder.
void PlaceFiles(const fs::path& from, const fs::path& to, bool overwrite, ExtractResult& result) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    fs::file_status status = entry.symlink_status(type_ec);
    if (type_ec) continue;
    fs::path relative = entry.path().lexically_relative(from);
    fs::path target = to / relative;
    if (fs::is_directory(status)) {
      std::error_code dir_ec;
      fs::file_status existing = fs::symlink_status(target, dir_ec);
      if (!fs::exists(existing)) {
        fs::create_directories(target, dir_ec);
      } else if (!fs::is_directory(existing)) {
        it.disable_recursion_pending();  // a file or link of that name stays; nothing goes below it
      }
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    std::error_code exist_ec;
    fs::file_status existing = fs::symlink_status(target, exist_ec);
    if (fs::exists(existing)) {
      if (!overwrite || fs::is_directory(existing)) {
        ++result.files_kept;
        continue;
      }
    }
    // The mode is settled in the private folder, so the file appears in
    // place with it: whatever mode bits the archive stored are not taken.
    SetModeByContent(entry.path());
    std::error_code move_ec;
    fs::rename(entry.path(), target, move_ec);
    if (move_ec) {
      ++result.files_failed;
    } else {
      ++result.files_placed;
    }
  }
}

// ---- the ZIP central directory ------------------------------------------------

std::uint64_t Le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

// No real component archive has a directory this large; a bigger one is
// refused rather than read into memory.
constexpr std::uint64_t kMaxDirectoryBytes = 64u << 20;

}  // namespace

long long ListedUnpackedSize(const fs::path& archive) {
  std::error_code ec;
  const std::uint64_t file_size = fs::file_size(archive, ec);
  if (ec || file_size < 22) return -1;
  std::ifstream in(archive, std::ios::binary);
  if (!in) return -1;

  // The end record sits in the last 22 bytes plus a comment of up to 64 kB.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 22 + 65535));
  std::string tail;
  if (!ReadAt(in, file_size - tail_size, tail_size, tail)) return -1;
  std::size_t end = std::string::npos;
  for (std::size_t i = tail_size - 22 + 1; i-- > 0;) {
    if (Le(tail, i, 4) == 0x06054b50u) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return -1;
  const std::uint64_t end_offset = file_size - tail_size + end;
  std::uint64_t entries = Le(tail, end + 10, 2);
  std::uint64_t directory_size = Le(tail, end + 12, 4);
  std::uint64_t directory_end = end_offset;
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || Le(tail, end + 16, 4) == 0xFFFFFFFFu) {
    // ZIP64: the locator just before the end record names the ZIP64 end record.
    std::string locator, record;
    if (end_offset < 20 || !ReadAt(in, end_offset - 20, 20, locator) || Le(locator, 0, 4) != 0x07064b50u) return -1;
    const std::uint64_t record_offset = Le(locator, 8, 8);
    if (record_offset + 56 > end_offset || !ReadAt(in, record_offset, 56, record) || Le(record, 0, 4) != 0x06064b50u) {
      return -1;
    }
    entries = Le(record, 32, 8);
    directory_size = Le(record, 40, 8);
    directory_end = record_offset;
  }
  // Measured back from its end, the directory is found even behind data
  // prepended to the archive.
  if (directory_size > directory_end || directory_size > kMaxDirectoryBytes) return -1;
  std::string directory;
  if (!ReadAt(in, directory_end - directory_size, static_cast<std::size_t>(directory_size), directory)) return -1;

  // Every record of the directory counts, whatever the end record's count
  // says: a count that lies low must not hide entries.
  std::uint64_t total = 0;
  std::size_t at = 0;
  std::uint64_t seen = 0;
  for (; at < directory.size(); ++seen) {
    if (at + 46 > directory.size() || Le(directory, at, 4) != 0x02014b50u) return -1;
    std::uint64_t size = Le(directory, at + 24, 4);
    const std::size_t name_length = Le(directory, at + 28, 2);
    const std::size_t extra_length = Le(directory, at + 30, 2);
    const std::size_t comment_length = Le(directory, at + 32, 2);
    const std::size_t extra_at = at + 46 + name_length;
    if (extra_at + extra_length + comment_length > directory.size()) return -1;
    if (size == 0xFFFFFFFFu) {
      // The real size is the first field of the ZIP64 extra block.
      bool found = false;
      for (std::size_t x = extra_at; x + 4 <= extra_at + extra_length;) {
        const std::size_t field_length = Le(directory, x + 2, 2);
        if (Le(directory, x, 2) == 0x0001 && field_length >= 8 && x + 4 + 8 <= extra_at + extra_length) {
          size = Le(directory, x + 4, 8);
          found = true;
          break;
        }
        x += 4 + field_length;
      }
      if (!found) return -1;
    }
    // Saturates instead of wrapping: a lying directory must not sum to little.
    total = size > (1ULL << 62) - total ? (1ULL << 62) : total + size;
    at = extra_at + extra_length + comment_length;
  }
  if (seen < entries) return -1;  // the directory is shorter than it says
  return static_cast<long long>(total);
}

ExtractResult ExtractArchive(const fs::path& archive, const fs::path& output_folder, const ExtractOptions& options) {
  ExtractResult result;
  // The size the archive claims, judged before a byte is unpacked. 7za stops
  // each entry at its listed size, so the claim bounds what lands on disk.
  result.listed_bytes = ListedUnpackedSize(archive);
  std::error_code size_ec;
  const auto archive_size = static_cast<long long>(fs::file_size(archive, size_ec));
  const long long listed = result.listed_bytes;
  if (listed < 0) {
    result.outcome = ExtractOutcome::Failed;  // no archive 7za could be trusted with
    return result;
  }
  if (listed > options.max_unpacked_bytes ||
      (!size_ec && listed > kRatioFloorBytes && listed > options.max_ratio * archive_size)) {
    result.outcome = ExtractOutcome::Refused;
    return result;
  }
  std::error_code ec;
  fs::create_directories(output_folder, ec);
  RemoveOnExit staging{MakeStagingFolder(output_folder)};
  if (staging.folder.empty()) {
    result.outcome = ExtractOutcome::Failed;
    return result;
  }

  // "-p" is always given: without it 7za asks for the password of a protected
  // archive on its input and would wait there; with an empty one it fails.
  // "-y" answers every other question. The staging folder is empty, so "-aoa"
  // only settles duplicate names inside the archive; the overwrite rule of
  // the caller is applied when the files are moved into place. "--" keeps an
  // archive name that starts with "-" from being read as a switch.
  const std::vector<std::string> arguments = {
      "x", "-aoa", "-y", "-bd", "-p" + options.password, "-o" + staging.folder.string(), "--", archive.string(),
  };
  RunResult run = RunAndWait(options.seven_zip, arguments, {.stop = options.stop});
  switch (run.outcome) {
    case RunOutcome::NotStarted:
      result.outcome = ExtractOutcome::NotStarted;
      return result;
    case RunOutcome::Stopped:
      result.outcome = ExtractOutcome::Stopped;
      return result;
    case RunOutcome::Finished:
      break;
  }
  if (run.exit_code != 0) {
    result.outcome = ExtractOutcome::Failed;
    return result;
  }
  PlaceFiles(staging.folder, output_folder, options.overwrite, result);
  result.outcome = ExtractOutcome::Extracted;
  return result;
}

}  // namespace qorvalin::platform
