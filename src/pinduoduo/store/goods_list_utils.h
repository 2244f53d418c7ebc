#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/store/goods_query.h"

// The store list's utilities that do not need a window: splitting pasted
// addresses and exporting the listed addresses into part files.
namespace qorvalin::pinduoduo {

inline constexpr std::string_view kExportDone = "商品地址导出成功!";

// The addresses of a pasted text one at a time, so that a long paste is taken
// into the list in slices: lines end at LF or CR LF (the desktop's clipboard
// ends them with LF alone), an empty line between two counts, a final line
// end adds none, a CR not followed by LF stays in its address.
class PastedLines {
 public:
  explicit PastedLines(std::string text) : text_(std::move(text)) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  // The next address; call only while !AtEnd().
  std::string Next();

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// The whole number of an input-box answer: its leading digits, 0 without.
int PartCountFromText(std::string_view text);

// One export file: its number and its text (one address and CR LF per line).
struct ExportPart {
  int number = 0;
  std::string text;
};

// Splits the addresses into parts: per = rows_before / part_count (0 when
// part_count is 0); parts 1..N-1 take `per` addresses each and part N the
// rest (also when empty). With per = 0 only part N is made, holding all.
// `rows_before` is the row count when the seller was asked for N.
std::vector<ExportPart> SplitExport(const std::vector<std::string>& addresses, int part_count,
                                    std::size_t rows_before);

// The file of a part: the chosen name (as the save dialog gave it) followed
// directly by the number and ".txt".
std::filesystem::path ExportFileName(const std::filesystem::path& chosen, int number);

struct ExportResult {
  bool ok = false;
  std::filesystem::path failed_file;  // the first part that could not be written
  std::string message;                // what the seller is told
};

// Writes every part in GBK, replacing files of the same name. The success
// message only when every part was written; otherwise a message naming the
// file that could not be written (the parts after it are not tried).
ExportResult WriteExport(const std::filesystem::path& chosen, const std::vector<ExportPart>& parts);

// The goods as a CSV file that spreadsheet programs open with the Chinese
// intact: UTF-8 with a byte-order mark, RFC 4180 quoting, CR LF line ends; a
// heading line, then one line per goods item in list order.
std::string GoodsCsv(const std::vector<GoodsRow>& rows);

}  // namespace qorvalin::pinduoduo
