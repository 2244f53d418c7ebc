#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The program's file version lives inside the executable as a fixed-width text
// field behind a marker, so it can be changed in the file without a rebuild
// (same-length edit, or a shorter version padded with zero bytes) and is read
// back from the file itself at start.
namespace qorvalin::launcher {

// The marker's first and second halves. They are kept apart so the reader's own
// code never contains the whole marker and cannot be mistaken for the field.
inline constexpr std::string_view kFileVersionMarkerHead = "QVFILE";
inline constexpr std::string_view kFileVersionMarkerTail = "VERSION=";

// Room for the version text after the marker (zero-padded).
inline constexpr std::size_t kFileVersionFieldSize = 24;

// The four-number version stored in the program file ("1.1.0.1"); "" when the
// file cannot be read or holds no well-formed version.
std::string ReadFileVersion(const std::filesystem::path& program_file);

// The same search over bytes already in memory.
std::string FindFileVersion(std::string_view bytes);

}  // namespace qorvalin::launcher
