#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The envelope of the collected product data files that the collector tool writes:
// DES-ECB over [content length, signed 32-bit little-endian][content][zero padding].
namespace qorvalin::pinduoduo {

// The key text shared with the collector tool. It is part of the file format, not a
// secret of ours: changing it makes every existing data file unreadable.
inline constexpr std::string_view kDataFileKeyText = "pemdur";

// The 8-byte standard-DES key for a key text: bytes XOR-folded onto 8 bytes, then each
// byte bit-reversed (the collector's key schedule numbers bits least significant first).
std::array<std::uint8_t, 8> DataFileDesKey(std::string_view key_text);

class DataFileCipher {
 public:
  explicit DataFileCipher(std::string_view key_text = kDataFileKeyText);

  // The content of an enciphered envelope, or nothing when any envelope check fails
  // (length not a positive multiple of 8, n <= 0, n > L - 4, L >= n + 12).
  std::optional<std::string> Decipher(std::string_view cipher_text) const;

  // The envelope for some content (the inverse of Decipher). Empty content gives an
  // envelope that Decipher refuses, as the collector's files would.
  std::string Encipher(std::string_view content) const;

  // Raw DES-ECB over whole 8-byte blocks (size must be a multiple of 8).
  std::string EncryptBlocks(std::string_view plain) const;
  std::string DecryptBlocks(std::string_view cipher) const;

 private:
  std::array<std::uint8_t, 8> key_;
};

}  // namespace qorvalin::pinduoduo
