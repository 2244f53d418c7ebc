#include "platform/archive.h"

#include "platform/process_run.h"

#include <random>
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
    std::error_code move_ec;
    fs::rename(entry.path(), target, move_ec);
    if (!move_ec) ++result.files_placed;
  }
}

}  // namespace

ExtractResult ExtractArchive(const fs::path& archive, const fs::path& output_folder, const ExtractOptions& options) {
  ExtractResult result;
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
