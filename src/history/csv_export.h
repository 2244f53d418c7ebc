#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "history/upload_history.h"

// The upload history as a CSV file that spreadsheet programs open with the
// Chinese intact: UTF-8 with a byte-order mark, fields quoted as RFC 4180 asks
// (a field holding a comma, a quote or a line break is put in quotes, its
// quotes doubled), every line ended by CR LF.
namespace qorvalin::history {

inline constexpr std::string_view kCsvByteOrderMark = "\xEF\xBB\xBF";

// One field as it stands in the file.
std::string CsvField(std::string_view text);

// One line: the fields as CsvField gives them, comma-separated, then CR LF.
void AppendCsvLine(std::string& out, const std::vector<std::string_view>& fields);

// The whole file: byte-order mark, the heading line, one line per record.
// Store actions have headings of their own (时间, 店铺, 操作, 商品id, 标题, 结果, 状态).
std::string RecordsCsv(const std::vector<UploadRecord>& records, RecordKind kind = RecordKind::Uploads);

// The fields of a CSV text (RFC 4180: quoted fields with doubled quotes and
// line breaks inside, CR LF or LF line ends, a leading byte-order mark
// skipped), one vector per line; blank lines give none.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

// Writes the filtered records (of the filter's kind), newest first, in one
// atomic replace of the file. False when the file could not be written.
bool ExportCsv(UploadHistory& history, const RecordFilter& filter, const std::filesystem::path& file);

}  // namespace qorvalin::history
