#include "pinduoduo/upload/product_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/file_io.h"
#include "platform/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

std::string ReadList(const std::filesystem::path& config_root, std::string_view name) {
  std::string file_name(name);
  file_name += ".txt";
  return platform::ReadGbkTextFile(config_root / platform::ToPath(file_name)).value_or(std::string());
}

std::size_t CharacterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// Products may carry line breaks in their ids; a key is one line of the memory file.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";
  for (;;) {
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    else if (text.starts_with(kFullWidthSpace)) text.remove_prefix(kFullWidthSpace.size());
    else if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    else if (text.ends_with(kFullWidthSpace)) text.remove_suffix(kFullWidthSpace.size());
    else return text;
  }
}

bool EndsInsideLine(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;  // a FIFO would never open
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  in.get(last);
  return last != '\n';
}

// Why the upload memory could not be written.
std::string WriteProblem(int error) {
  if (error == ENOSPC || error == EDQUOT) return "磁盘空间已满,已上传商品记录无法写入";
  return std::string("已上传商品记录无法写入(") + std::strerror(error) + ")";
}

FilterVerdict Skip(std::string status, std::string working_title) {
  return {.skip = true, .status = std::move(status), .working_title = std::move(working_title)};
}

}  // namespace

FilterLists LoadFilterLists(const std::filesystem::path& config_root) {
  return {
      .clean_words = platform::SplitLines(ReadList(config_root, kCleanWordList)),
      .brand_text = ReadList(config_root, kBrandList),
      .seller_text = ReadList(config_root, kSellerList),
      .title_keywords = platform::SplitLines(ReadList(config_root, kTitleKeywordList)),
  };
}

std::string UploadKey(const CollectedProduct& product) { return OneLine(product.source_name + product.item_id); }

UploadMemory UploadMemory::Load(const std::filesystem::path& data_folder) {
  UploadMemory memory;
  memory.file_ = data_folder / platform::ToPath(kFileName);
  if (auto text = platform::ReadWholeFile(memory.file_)) {
    for (auto& line : platform::SplitLines(*text))
      if (!line.empty()) memory.keys_.insert(std::move(line));
  }
  return memory;
}

bool UploadMemory::Contains(std::string_view key) const { return keys_.find(key) != keys_.end(); }

bool UploadMemory::Remember(std::string_view key) {
  problem_.clear();
  std::string line = OneLine(std::string(key));
  if (line.empty()) return true;
  if (!keys_.insert(line).second) return true;
  // A file that ends inside a line (a write cut short) gets its line end first,
  // so the cut key never merges with the new one.
  std::string record = EndsInsideLine(file_) ? "\r\n" : "";
  record += line;
  record += "\r\n";
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Appending, not rewriting: a run of thousands of products would otherwise write
  // the whole history once per product, and a crash mid-write could lose it all.
  // Never waits: a FIFO in the file's place (no reader) fails at once.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    problem_ = WriteProblem(errno);
    return false;
  }
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  std::size_t written = 0;
  int error = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  // Part of a key is no key: the file goes back to its length before.
  if (error != 0 && sized) (void)::ftruncate(fd, before.st_size);
  ::close(fd);
  if (error != 0) problem_ = WriteProblem(error);
  return error == 0;
}

FilterVerdict ProductFilter(const CollectedProduct& product, const ListingRules& rules, const FilterLists& lists,
                            const UploadMemory* memory) {
  std::string working_title = product.title;
  // Exact keys rather than a substring search over all keys: "a12" must not count as
  // uploaded just because "a123" was.
  if (rules.filter_duplicates && memory != nullptr && memory->Contains(UploadKey(product)))
    return Skip(std::string(kDuplicateStatus), std::move(working_title));

  if (rules.filter_clean_words)
    for (const auto& word : lists.clean_words) working_title = platform::ReplaceAll(working_title, word, "");

  // The product's value is searched inside the list text, so a list holding a longer
  // name also filters every brand that is part of it.
  if (rules.filter_brands && !product.brand.empty() && lists.brand_text.find(product.brand) != std::string::npos)
    return Skip(std::string(kBrandHitPrefix) + product.brand, std::move(working_title));
  if (rules.filter_sellers && !product.shop_name.empty() &&
      lists.seller_text.find(product.shop_name) != std::string::npos)
    return Skip(std::string(kSellerHitPrefix) + product.shop_name, std::move(working_title));
  if (rules.filter_title_keywords)
    for (const auto& keyword : lists.title_keywords)
      if (platform::ContainsIgnoreCase(working_title, keyword))
        return Skip(std::string(kTitleKeywordHitPrefix) + keyword, std::move(working_title));

  if (rules.price_range) {
    const std::string price = ApplyPriceRule(ReadNumber(product.sale_price), rules.decimals_mode, rules.price_kind,
                                             rules.amount, rules.extra);
    const double value = ReadNumber(price);
    if (value < rules.min_price || (rules.max_price > 0 && value > rules.max_price))
      return Skip(std::string(kPriceRangeHitPrefix) + price, std::move(working_title));
  }
  if (rules.min_title_length_on) {
    const std::size_t length = CharacterCount(working_title);
    if (static_cast<long long>(length) < rules.min_title_length)
      return Skip(std::string(kTitleLengthHitPrefix) + std::to_string(length), std::move(working_title));
  }
  if (rules.min_detail_pictures_on) {
    std::size_t details = product.detail_pictures;
    if (rules.detail_limit > 0 && details > static_cast<std::size_t>(rules.detail_limit))
      details = static_cast<std::size_t>(rules.detail_limit);
    if (static_cast<long long>(details) < rules.min_detail_pictures)
      return Skip(std::string(kDetailCountHitPrefix) + std::to_string(details), std::move(working_title));
  }
  if (rules.min_main_pictures_on) {
    std::size_t mains = product.main_pictures;
    if (rules.delete_first_main && mains > 1) --mains;
    if (static_cast<long long>(mains) < rules.min_main_pictures)
      return Skip(std::string(kMainCountHitPrefix) + std::to_string(mains), std::move(working_title));
  }
  if (rules.skip_without_colour_pictures && product.colour_pictures == 0)
    return Skip(std::string(kNoColourStatus), std::move(working_title));

  return {.skip = false, .status = std::string(kFilteringStatus), .working_title = std::move(working_title)};
}

std::optional<std::string> ListingTitle(const CollectedProduct& product, const FilterVerdict& verdict,
                                        const ListingRules& rules, std::string_view custom_title) {
  std::string title;
  if (!custom_title.empty()) {
    title = custom_title;
  } else {
    title = rules.clean_words_in_title && rules.filter_clean_words ? verdict.working_title : product.title;
    if (rules.remove_brand_from_title && !product.brand.empty())
      title = std::string(TrimBlanks(platform::ReplaceAll(title, product.brand, "")));
  }
  if (title.empty() || title == product.title) return std::nullopt;
  return title;
}

}  // namespace qorvalin::pinduoduo
