#pragma once

#include <cstdint>
#include <string_view>

// The one place that holds the scrambling byte and the four role keys. They only
// tag and obfuscate the small state files that the sibling tools read; every
// reader and writer must use these exact values, so they never change.
namespace qorvalin::appfiles {

// Every plain byte is XORed with this value.
inline constexpr std::uint8_t ScrambleByte = 0x5C;

// DataFolder/ts.ini (8 lower-case letters).
inline constexpr std::string_view HeartbeatKey = "qvtsbeat";
// ConfigRoot/ts.ini, bbh.ini, bdwsd.ini and the built-in record table (3 lower-case letters).
inline constexpr std::string_view StateKey = "qvs";
// The published version text (7 letters and digits).
inline constexpr std::string_view VersionKey = "qv7bh24";
// The four values of the update ini (6 digits).
inline constexpr std::string_view UpdateIniKey = "480519";

}  // namespace qorvalin::appfiles
