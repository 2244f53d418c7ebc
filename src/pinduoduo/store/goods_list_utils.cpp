/*
 * Hands out pasted addresses one line at a time from a cursor into its own text, reads an
 * input-box number, splits addresses into numbered export parts and writes each part as its own
 * GBK file, and turns goods rows into CSV text. SplitExport's parts feed WriteExport, which names
 * each file through ExportFileName and stops at the first write that fails.
 */
#include "pinduoduo/store/goods_list_utils.h"

#include "history/csv_export.h"

#include "platform/file_io.h"

#include <limits>

namespace qorvalin::pinduoduo {

// Finds the next LF from at_; without one, the rest of the text is the line and at_ moves to the
// end, so AtEnd then holds. Only a CR right before an LF is dropped: "a\r\nb" gives "a" then "b",
// while a CR at the very end stays in the last line.
std::string PastedLines::Next() {
  const std::size_t end = text_.find('\n', at_);
  std::size_t stop = end == std::string::npos ? text_.size() : end;
  const std::size_t from = at_;
  at_ = end == std::string::npos ? text_.size() : end + 1;
  if (end != std::string::npos && stop > from && text_[stop - 1] == '\r') --stop;
  return text_.substr(from, stop - from);
}

// Stops at the first non-digit, so "12份" gives 12 and "-3" or " 3" give 0; a value past int's
// maximum is capped there before the long long can grow further.
int PartCountFromText(std::string_view text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

std::vector<ExportPart> SplitExport(const std::vector<std::string>& addresses, int part_count,
                                    std::size_t rows_before) {
  const std::size_t n = part_count > 0 ? static_cast<std::size_t>(part_count) : 0;
  const std::size_t per = n == 0 ? 0 : rows_before / n;
  std::vector<ExportPart> parts;
  std::string text;
  std::size_t k = 0;
  for (const std::string& address : addresses) {
    text += address;
    text += "\r\n";
    ++k;
    // Closes a part after every `per` addresses while at least one more part is still to come, so
    // the last part takes the rest. E.g. 10 addresses, part_count 3, rows_before 10: per is 3,
    // parts 1 and 2 get 3 each and part 3 gets 4.
    if (k == per && parts.size() + 1 < n) {
      parts.push_back({static_cast<int>(parts.size() + 1), std::move(text)});
      text.clear();
      k = 0;
    }
  }
  // The last part is numbered part_count itself, not by its position in the list.
  parts.push_back({part_count, std::move(text)});
  return parts;
}

std::filesystem::path ExportFileName(const std::filesystem::path& chosen, int number) {
  std::filesystem::path file = chosen;
  file += std::to_string(number) + ".txt";
  return file;
}

ExportResult WriteExport(const std::filesystem::path& chosen, const std::vector<ExportPart>& parts) {
  ExportResult result;
  // Parts written before a failed one stay on disk.
  for (const ExportPart& part : parts) {
    std::filesystem::path file = ExportFileName(chosen, part.number);
    if (!platform::WriteGbkTextFile(file, part.text)) {
      result.failed_file = file;
      result.message = "导出失败,无法写入文件: " + file.string();
      return result;
    }
  }
  result.ok = true;
  result.message = std::string(kExportDone);
  return result;
}

std::string GoodsCsv(const std::vector<GoodsRow>& rows) {
  // The byte-order mark comes before the heading; the number column is taken from each row, not
  // from its position.
  std::string csv(history::kCsvByteOrderMark);
  history::AppendCsvLine(csv, {"序号", "商品id", "标题", "价格", "销量", "创建时间", "地址", "主图地址"});
  for (const GoodsRow& row : rows) {
    const StoreGoods& g = row.goods;
    history::AppendCsvLine(csv, {std::to_string(row.number), g.id, g.title, g.price, g.sold_quantity, g.created_at,
                                 g.address, g.picture_address});
  }
  return csv;
}

}  // namespace qorvalin::pinduoduo
