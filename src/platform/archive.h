#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

// Unpacking ZIP archives with the 7za console program (p7zip-full), started
// from an argument vector and waited for.
namespace qorvalin::platform {

struct ExtractOptions {
  std::string password = {};  // empty = the archive has none
  bool overwrite = true;      // true replaces existing files ("-aoa"); false keeps them ("-aos")
  std::stop_token stop = {};  // kills 7za and leaves the output folder as it was
  std::filesystem::path seven_zip = "7za";  // the program; a bare name is looked up on PATH
  // Limits on what the archive's directory says it holds, checked before 7za
  // runs: no more than this in all, and (above kRatioFloorBytes) no more than
  // this many times the archive's own size. A few MB of well-packed text may
  // pass the ratio; a zip bomb never passes both.
  long long max_unpacked_bytes = 2LL << 30;
  long long max_ratio = 200;
};

// Below this many unpacked bytes the ratio limit does not apply.
inline constexpr long long kRatioFloorBytes = 64LL << 20;

enum class ExtractOutcome {
  Extracted,   // 7za finished cleanly and its files are in the output folder
  NotStarted,  // 7za is missing or could not run
  Failed,      // corrupt or no ZIP, wrong or missing password, no space: nothing changed
  Stopped,     // the stop token fired: nothing changed
  Refused,     // its directory lists more than the limits allow: nothing unpacked
};

struct ExtractResult {
  ExtractOutcome outcome = ExtractOutcome::NotStarted;
  int files_placed = 0;  // files moved into the output folder
  int files_kept = 0;    // existing files left alone because overwrite was false
  int files_failed = 0;  // files that could not be moved into place
  long long listed_bytes = -1;  // the unpacked size the directory lists; -1 when unread
};

// The total unpacked size the ZIP archive's central directory lists (ZIP64
// included); -1 when the file has no readable directory.
long long ListedUnpackedSize(const std::filesystem::path& archive);

// Unpacks the archive (paths inside it kept) into output_folder, creating the
// folder when missing. 7za works in a private folder inside output_folder;
// only when it succeeds are its regular files moved into place, so a broken
// or password-protected archive never truncates a file that was there.
// Links inside the archive are not carried over. Every file placed gets the
// mode its content earns (executable for its owner only when it is a native
// program). The private folder is removed afterwards.
ExtractResult ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& output_folder,
                             const ExtractOptions& options = {});

}  // namespace qorvalin::platform
