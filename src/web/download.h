#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

// Fetching one address into one file, with progress, for the component
// downloader. Same TLS trust, proxy-free connection cache and stop handling
// as the request operations.
namespace qorvalin::web {

struct DownloadOptions {
  // Called from the downloading thread with 0..1000 (bytes so far x 1000 /
  // total); 0 while the total is unknown. Called once with 0 before the first byte.
  std::function<void(int permille)> progress = {};
  std::stop_token stop = {};  // abandons the download at once
  // Each phase (connect, each wait for data) may take this long: a stalled
  // download ends instead of holding start-up.
  int timeout_seconds = 30;
  // The whole download may take this long: a peer that trickles a byte now
  // and then would otherwise pass every phase limit. Ten minutes fetch even
  // the largest component on a slow line; the window can be closed sooner.
  int total_timeout_seconds = 600;
  // The most bytes written; a longer body fails the download (the old file
  // stays). Callers that know the size pass it with a small margin.
  long long max_bytes = 2LL << 30;
};

struct DownloadResult {
  bool ok = false;        // the whole answer (status 2xx) is in the target file
  int status = 0;         // 0 when no answer arrived
  long long bytes = 0;    // size of the file written
};

// Downloads the address to target. An empty target means the program's own
// folder + the part of the address after its last "/" (refused when that is no
// bare file name). The body goes to a temporary file of a unique name next to
// the target, created afresh (never through a link planted there), and is
// renamed over the target only when complete, so a failed, stopped or refused
// download leaves whatever was there before and never a partial file under
// the real name. A file that is a native program (ELF, "#!") becomes
// executable for its owner; no other file does. One download runs at a time;
// a second caller waits.
DownloadResult DownloadToFile(std::string_view address, const std::filesystem::path& target,
                              const DownloadOptions& options = {});

}  // namespace qorvalin::web
