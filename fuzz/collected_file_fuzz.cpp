// Collected product data files: the enciphered envelope, its GBK content and
// the product JSON inside, each fed arbitrary bytes.
#include "fuzz_support.h"
#include "pinduoduo/upload/data_file_cipher.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/listing_rules.h"
#include "platform/text_codec.h"

using namespace qorvalin;

namespace {
const pinduoduo::DataFileCipher& Cipher() {
  static const pinduoduo::DataFileCipher cipher;
  return cipher;
}

void ReadProduct(std::string_view json) {
  pinduoduo::ReadCollectedProduct(json);
  pinduoduo::BuildListingBody(json, pinduoduo::ListingRules{});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  if (auto content = Cipher().Decipher(input)) ReadProduct(platform::GbkToUtf8(*content));
  // Random bytes seldom pass the envelope checks, so the content is also
  // read the way it would be once deciphered, and the envelope must give back
  // whatever it was given.
  ReadProduct(platform::GbkToUtf8(input));
  if (!input.empty()) {
    const auto back = Cipher().Decipher(Cipher().Encipher(input));
    fuzz::Require(back && *back == input);
  }
  return 0;
}
