#pragma once

// A folder of collected product files, as the collector tool leaves them, with
// real pictures: what a new user imports to try a whole upload against the
// sandbox (qv_sandbox --demo-data DIR), and what the upload benchmark runs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qorvalin::testing {

struct DemoDataOptions {
  int products = 6;
  int main_pictures = 3;
  int colour_pictures = 2;  // one variant (SKU) per colour picture, at least one
  int detail_pictures = 3;
  // Places a picture and gives the address the data file names it by, in its
  // JSON-text form (escapes included). Empty: a file in the folder's "pictures"
  // subfolder, named by its absolute path, which the upload reads from disk.
  std::function<std::string(const std::string& name, const std::string& bytes)> place_picture = {};
};

// A place_picture that hosts the picture on the sandbox marketplace and names it
// by its web address (slashes JSON-escaped), as collected products do.
std::string PlaceOnSandbox(const std::string& name, const std::string& bytes);

// The same, named under the sandbox's picture host name (OnPictureHost).
std::string PlaceOnPictureHost(const std::string& name, const std::string& bytes);

// The products every whole-run benchmark uploads, so their figures compare:
// 100 products of 3 main, 1 colour and 3 detail pictures hosted on the
// sandbox. Empty when a file could not be written.
inline constexpr int kBenchmarkProducts = 100;
std::vector<std::filesystem::path> WriteBenchmarkProducts(const std::filesystem::path& folder);

// Writes demo-01.json, demo-02.json, ... into the folder (created when missing)
// and returns their paths in order; empty when a file could not be written.
std::vector<std::filesystem::path> WriteDemoData(const std::filesystem::path& folder,
                                                 const DemoDataOptions& options = {});

}  // namespace qorvalin::testing
