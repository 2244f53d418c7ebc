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
};

enum class ExtractOutcome {
  Extracted,   // 7za finished cleanly and its files are in the output folder
  NotStarted,  // 7za is missing or could not run
  Failed,      // corrupt archive, wrong or missing password, no space: nothing changed
  Stopped,     // the stop token fired: nothing changed
};

struct ExtractResult {
  ExtractOutcome outcome = ExtractOutcome::NotStarted;
  int files_placed = 0;  // files moved into the output folder
  int files_kept = 0;    // existing files left alone because overwrite was false
};

// Unpacks the archive (paths inside it kept) into output_folder, creating the
// folder when missing. 7za works in a private folder inside output_folder;
// only when it succeeds are its regular files moved into place, so a broken
// or password-protected archive never truncates a file that was there.
// Links inside the archive are not carried over. The private folder is
// removed afterwards.
ExtractResult ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& output_folder,
                             const ExtractOptions& options = {});

}  // namespace qorvalin::platform
