/*
 * Turns upload and store-action records into CSV text, and CSV text back into fields. RecordsCsv
 * picks the heading set by kind and passes each record through AppendCsvLine, which quotes each
 * field with CsvField. ExportCsv asks the history for every matching record and writes the text in
 * one call, but refuses when the history already reports a problem. ParseCsv undoes the quoting
 * and skips a leading byte-order mark.
 */
#include "history/csv_export.h"

#include <QDateTime>

#include <cstdio>
#include <limits>

#include "platform/file_io.h"
#include "platform/time_text.h"

namespace qorvalin::history {
namespace {

// The order must match the thirteen fields appended per record in RecordsCsv's upload branch.
constexpr const char* kHeadings[] = {"开始时间", "结束时间", "店铺",     "运行编号", "数据文件", "来源地址", "标题",
                                     "价格",     "结果",     "状态",     "商品id",   "商品地址", "耗时(秒)"};
constexpr const char* kActionHeadings[] = {"时间", "店铺", "操作", "商品id", "标题", "结果", "状态"};

std::string TimeText(std::optional<std::int64_t> ms) {
  if (!ms) return {};
  return platform::TimeToText(QDateTime::fromMSecsSinceEpoch(*ms), 1, 0, true);
}

// Seconds with the milliseconds, without trailing zeros: "12.5", "3".
std::string SecondsText(std::optional<std::int64_t> ms) {
  if (!ms) return {};
  char text[40];
  // "%.3f" always prints a dot, so the trimming below stops there: 12500 ms gives "12.500", then
  // "12.5"; 3000 ms gives "3.000", then "3." and finally "3".
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*ms) / 1000.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string CsvField(std::string_view text) {
  // Only a comma, quote, CR or LF forces quoting; for example a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

void AppendCsvLine(std::string& out, const std::vector<std::string_view>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  out += "\r\n";
}

std::string RecordsCsv(const std::vector<UploadRecord>& records, RecordKind kind) {
  std::string out(kCsvByteOrderMark);
  if (kind == RecordKind::StoreActions) {
    AppendCsvLine(out, std::vector<std::string_view>(std::begin(kActionHeadings), std::end(kActionHeadings)));
    for (const UploadRecord& r : records)
      AppendCsvLine(out, {TimeText(r.started_ms), r.store, r.action, r.goods_id, r.title, r.result_text,
                          std::string(StateText(r.state))});
    return out;
  }
  AppendCsvLine(out, std::vector<std::string_view>(std::begin(kHeadings), std::end(kHeadings)));
  for (const UploadRecord& r : records)
    AppendCsvLine(out, {TimeText(r.started_ms), TimeText(r.ended_ms), r.store, std::to_string(r.run_id), r.data_file,
                     r.source_address, r.title, r.price, r.result_text, std::string(StateText(r.state)), r.goods_id,
                     r.goods_address, SecondsText(r.elapsed_ms)});
  return out;
}

bool ExportCsv(UploadHistory& history, const RecordFilter& filter, const std::filesystem::path& file) {
  // A history that cannot be read would export an empty table as if it were the truth.
  if (history.problem() != HistoryProblem::None) return false;
  // Offset 0 with the largest int as the count asks the history for every matching record at once.
  return platform::WriteWholeFile(file, RecordsCsv(history.Page(filter, 0, std::numeric_limits<int>::max()), filter.kind));
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  if (text.starts_with(kCsvByteOrderMark)) text.remove_prefix(kCsvByteOrderMark.size());
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;       // inside a quoted field
  bool line_started = false;  // the line has a field (an empty one included)
  auto end_field = [&] {
    fields.push_back(std::move(field));
    field.clear();
    line_started = true;
  };
  auto end_line = [&] {
    // A line with no characters gives no row, but an empty quoted field "" has set line_started
    // and gives one row with one empty field.
    if (!line_started && field.empty()) return;  // a blank line
    end_field();
    lines.push_back(std::move(fields));
    fields.clear();
    line_started = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
      line_started = true;
    } else if (c == ',') {
      end_field();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      end_line();
    } else {
      field += c;
    }
  }
  // Flushes a last line that has no line end; after a trailing line end this adds nothing.
  end_line();
  return lines;
}

}  // namespace qorvalin::history
