#include "pinduoduo/upload/data_file_cipher.h"

#include <nettle/des.h>

#include <cstring>
#include <limits>

namespace qorvalin::pinduoduo {
namespace {

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<std::uint8_t>((r << 1) | (b & 1));
    b >>= 1;
  }
  return r;
}

// nettle keeps its schedule in a plain struct; we rebuild it per call so the cipher
// object stays trivially copyable and usable from any thread.
des_ctx MakeContext(const std::array<std::uint8_t, 8>& key) {
  des_ctx ctx;
  // The return value only flags weak keys; the schedule is set up either way, and the
  // collector uses whatever key its text gives.
  (void)des_set_key(&ctx, key.data());
  return ctx;
}

}  // namespace

std::array<std::uint8_t, 8> DataFileDesKey(std::string_view key_text) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < key_text.size(); ++i) key[i % 8] ^= static_cast<std::uint8_t>(key_text[i]);
  for (auto& b : key) b = ReverseBits(b);
  return key;
}

DataFileCipher::DataFileCipher(std::string_view key_text) : key_(DataFileDesKey(key_text)) {}

std::string DataFileCipher::EncryptBlocks(std::string_view plain) const {
  des_ctx ctx = MakeContext(key_);
  std::string out(plain.size() - plain.size() % DES_BLOCK_SIZE, '\0');
  des_encrypt(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()),
              reinterpret_cast<const std::uint8_t*>(plain.data()));
  return out;
}

std::string DataFileCipher::DecryptBlocks(std::string_view cipher) const {
  des_ctx ctx = MakeContext(key_);
  std::string out(cipher.size() - cipher.size() % DES_BLOCK_SIZE, '\0');
  des_decrypt(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()),
              reinterpret_cast<const std::uint8_t*>(cipher.data()));
  return out;
}

std::optional<std::string> DataFileCipher::Decipher(std::string_view cipher_text) const {
  const auto size = static_cast<std::int64_t>(cipher_text.size());
  if (size == 0 || size % DES_BLOCK_SIZE != 0) return std::nullopt;
  // Only the first block is needed to judge the length; decipher the rest only when
  // the envelope is plausible.
  std::string head = DecryptBlocks(cipher_text.substr(0, DES_BLOCK_SIZE));
  std::uint32_t raw = 0;
  for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<std::uint8_t>(head[static_cast<std::size_t>(i)]);
  const std::int64_t n = static_cast<std::int32_t>(raw);
  if (n <= 0 || n > size - 4 || size >= n + 12) return std::nullopt;
  std::string plain = DecryptBlocks(cipher_text);
  return plain.substr(4, static_cast<std::size_t>(n));
}

std::string DataFileCipher::Encipher(std::string_view content) const {
  const std::size_t n = content.size();
  std::string plain(4, '\0');
  std::uint32_t raw = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i) plain[static_cast<std::size_t>(i)] = static_cast<char>((raw >> (8 * i)) & 0xFF);
  plain.append(content);
  plain.resize((plain.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, '\0');
  return EncryptBlocks(plain);
}

}  // namespace qorvalin::pinduoduo
