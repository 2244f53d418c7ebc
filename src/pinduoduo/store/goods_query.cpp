/*
 * Builds the goods-list request body for one page, posts it to the merchant back office and turns
 * the JSON answer into StoreGoods, with prices turned from fen into yuan text and creation times
 * into UTC+8 wall-clock text and seconds. GoodsQueryRun and GoodsOnSale both page through
 * QueryGoodsPage with a pause between pages and end on a stop, a failed page or a page without
 * goods. GoodsQueryRun filters each page by creation time and title and hands the rows to its
 * observer; GoodsOnSale collects on-sale goods by id until every wanted id has been seen. The
 * number and time helpers turn malformed or overflowing text into capped values or no result.
 */
#include "pinduoduo/store/goods_query.h"

#include "json/json_doc.h"
#include "pinduoduo/store/request_token.h"
#include "platform/ascii_text.h"
#include "platform/pumping_wait.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "platform/time_text.h"
#include "web/endpoints.h"
#include "web/http_object_fetch.h"
#include "web/text_helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qorvalin::pinduoduo {
namespace {

// Far beyond any price in fen or any sold quantity, and still safe to multiply by 100.
constexpr std::int64_t kEditNumberLimit = 1'000'000'000'000'000LL;

// The store's times are China times, whatever zone the seller's machine is in.
constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;

// Script dates end at 8.64e15 ms either side of the epoch.
constexpr double kMaxScriptTimeMs = 8.64e15;

// ChinaCivil's result: month 1..12, day 1..31, hour 0..23, minute and second 0..59.
struct Civil {
  std::int64_t year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// The wall-clock date and time of Unix seconds at UTC+8, for any year.
Civil ChinaCivil(std::int64_t unix_seconds) {
  std::int64_t s = unix_seconds + kChinaOffsetSeconds;
  // Days are floored rather than cut towards zero, so a time before the epoch still leaves rest in
  // 0..86399; e.g. s = -1 gives days -1 and rest 86399, which is 23:59:59 of the day before.
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  std::int64_t rest = s - days * 86400;
  // Days to the proleptic Gregorian calendar (era-based, exact for every day).
  std::int64_t z = days + 719468;
  // era is the floored 400-year cycle of 146097 days, so negative day counts land in the right
  // cycle; doe is the day within it, 0..146096.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Year of the era, 0..399: the subtracted terms remove the leap days before doe, so dividing by
  // 365 comes out exact.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March (0 = March ... 11 = February), which is why months 1 and 2 add one to
  // the year below. Trace for days 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1,
  // month 1, year 1970.
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60)};
}

// The leading decimal number of a text (sign, digits, fraction), as a double;
// nothing when the text does not begin with one.
std::optional<double> LeadingNumber(std::string_view text) {
  // Skips spaces and tabs, then takes an optional sign, digits and one fractional part. digits
  // counts both sides of the point, so "." or "-" alone give nothing while ".5" gives 0.5.
  // Exponents and trailing text are not read: "12.3元" gives 12.3, and "1e3" gives 1.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

// What a script engine's Number() makes of a text: blanks around it ignored,
// a decimal literal with exponent or a 0x hexadecimal one; NaN otherwise.
// The empty text would be 0 there; here it is no time at all.
double ScriptNumber(std::string_view text) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return kNaN;
  std::string s(text);
  // The hexadecimal form takes no sign and needs at least one digit after 0x; "0x" alone falls to
  // the decimal path, which rejects it at the x, and "-0x10" is rejected the same way.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    double v = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
      char c = static_cast<char>(platform::FoldAscii(s[i]));
      int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (d < 0) return kNaN;
      v = v * 16 + d;
    }
    return v;
  }
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return kNaN;  // also "Infinity": no valid time either
  // An exponent needs at least one digit: "1e" and "1e+" give NaN, while "1.5e3" gives 1500.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t e = i + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    std::size_t exp_digits = 0;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e, ++exp_digits;
    if (exp_digits == 0) return kNaN;
    i = e;
  }
  // Any text left over makes the whole value NaN, unlike LeadingNumber, which stops at it.
  if (i != s.size()) return kNaN;
  return std::strtod(s.c_str(), nullptr);
}

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}


}  // namespace

// Reads the leading number of the text as LeadingNumber does and cuts off its fraction. Text
// without a leading number gives 0, and anything beyond ±kEditNumberLimit is held at that limit,
// so callers can multiply by 100 without overflow. E.g. " 12.9元" gives 12 and "-3.5" gives -3.
std::int64_t EditNumber(std::string_view text) {
  std::optional<double> v = LeadingNumber(text);
  if (!v || std::isnan(*v)) return 0;
  if (*v >= static_cast<double>(kEditNumberLimit)) return kEditNumberLimit;
  if (*v <= -static_cast<double>(kEditNumberLimit)) return -kEditNumberLimit;
  return static_cast<std::int64_t>(*v);  // cut towards zero
}

// Price bounds go from yuan to fen by multiplying the whole yuan by 100, so "12.5" asks for 1200.
// A sale_state other than 1 or 2 sends no is_onsale field. The lower sold bound is sent as a
// quoted number with a fixed upper bound, and the merchant code is written as escaped JSON string
// content.
std::string GoodsPageBody(const GoodsPageQuery& query) {
  std::string body = "{\"page\":" + std::to_string(query.page) + ",\"size\":100";
  if (query.sale_state == 1) body += ",\"is_onsale\":1";
  if (query.sale_state == 2) body += ",\"is_onsale\":0";
  body += ",\"sku_price_range\":[" + std::to_string(EditNumber(query.min_price) * 100) + "," +
          std::to_string(EditNumber(query.max_price) * 100) + "],";
  body += "\"sold_quantity\":[\"" + std::to_string(EditNumber(query.min_sold)) + "\",1000000000]";
  if (!query.merchant_code.empty()) {
    body += ",\"out_goods_sn_list\":[\"";
    platform::AppendJsonStringContent(body, query.merchant_code);
    body += "\"]";
  }
  body += "}";
  return body;
}

// The sign is written apart and the digits come from the unsigned magnitude. Cents get two digits,
// then one trailing zero is dropped: "1250" gives "12.5", "1205" gives "12.05", "1200" gives "12",
// and "-5" gives "-0.05".
std::string PriceText(std::string_view fen) {
  std::int64_t value = EditNumber(fen);
  bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 100);
  std::uint64_t cents = magnitude % 100;
  if (cents != 0) {
    text += "." + Two(static_cast<int>(cents));
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

// A value of exactly 10 characters (by GBK length) is read from its leading number as whole Unix
// seconds. Anything else goes through ScriptNumber as milliseconds, limited to the script date
// range and floored to seconds, so -1 ms gives -1 s rather than 0, and "1700000000123" gives
// 1700000000.
std::optional<std::int64_t> TimestampSeconds(std::string_view value) {
  if (platform::GbkLength(value) == 10) {
    std::optional<double> seconds = LeadingNumber(value);
    if (!seconds) return std::nullopt;
    return static_cast<std::int64_t>(*seconds);
  }
  double ms = ScriptNumber(value);
  if (std::isnan(ms) || std::fabs(ms) > kMaxScriptTimeMs) return std::nullopt;
  auto whole_ms = static_cast<std::int64_t>(ms);  // cut towards zero, as a script date does
  return whole_ms >= 0 ? whole_ms / 1000 : -((-whole_ms + 999) / 1000);
}

std::string TimestampText(std::string_view value) { return TimestampText(value, platform::LocaleUses24Hour()); }

// Both forms show the UTC+8 wall clock, and an unreadable value gives empty text. The 10-character
// seconds form gets zero-padded date fields and, on a 12-hour locale, hours 1..12 (hour 13 shows
// as 01 and hour 0 as 12). The milliseconds form always gets an unpadded year, month and day with
// a 24-hour time.
std::string TimestampText(std::string_view value, bool twenty_four_hour) {
  std::optional<std::int64_t> seconds = TimestampSeconds(value);
  if (!seconds) return {};
  Civil t = ChinaCivil(*seconds);
  if (platform::GbkLength(value) == 10) {
    char date[40];
    std::snprintf(date, sizeof date, "%04lld-%02d-%02d ", static_cast<long long>(t.year), t.month, t.day);
    int hour = twenty_four_hour ? t.hour : (t.hour % 12 == 0 ? 12 : t.hour % 12);
    return date + Two(hour) + ":" + Two(t.minute) + ":" + Two(t.second);
  }
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
         Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

std::string GoodsPageAddress(std::string_view goods_id) {
  // An empty id gives an empty address rather than a link without a goods id.
  if (goods_id.empty()) return {};
  return "https://" + web::GetEndpoints().pinduoduo_mobile_host + "/goods.html?goods_id=" + std::string(goods_id);
}

// is_list is set only after a parse that succeeds, and it tells an empty but real goods list apart
// from an answer without one; callers use that to tell the last page from a failure. A price read
// as empty becomes "0", and a missing creation time gives empty text and no seconds.
std::vector<StoreGoods> ReadGoodsPage(std::string_view answer, bool* is_list) {
  std::vector<StoreGoods> goods;
  if (is_list != nullptr) *is_list = false;
  json::JsonDoc doc;
  if (!doc.parse(web::Utf8ToAnsi(answer))) return goods;
  if (is_list != nullptr) *is_list = doc.get_type("result.goods_list") == json::JsonKind::Array;
  const int count = doc.get_count("result['goods_list']");
  // A count that is not positive reserves nothing, and the loop below then runs no times.
  goods.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int k = 0; k < count; ++k) {
    const std::string item = "result['goods_list'][" + std::to_string(k) + "]";
    StoreGoods g;
    g.id = doc.get_text(item + ".id");
    g.address = GoodsPageAddress(g.id);
    g.title = doc.get_text(item + "['goods_name']");
    std::string fen = doc.get_text(item + "['sku_list'][0].groupPrice");
    g.price = fen.empty() ? "0" : PriceText(fen);
    g.sold_quantity = doc.get_text(item + "['sold_quantity']");
    std::string created = doc.get_text(item + "['created_at']");
    g.created_at = TimestampText(created);
    g.created_seconds = TimestampSeconds(created);
    g.picture_address = doc.get_text(item + "['hd_url']");
    // 1/0 as the back-office writes it; true/false and "1"/"0" read the same.
    const std::string sale = doc.get_text(item + ".is_onsale");
    // Any other is_onsale text leaves on_sale unset, and QueryGoodsPage may then fill it from the
    // filter.
    if (sale == "1" || sale == "true") g.on_sale = true;
    else if (sale == "0" || sale == "false") g.on_sale = false;
    goods.push_back(std::move(g));
  }
  return goods;
}

bool QueryGoodsPage(std::string_view cookie, const GoodsPageQuery& query, std::vector<StoreGoods>& goods,
                    std::stop_token stop, bool* is_list) {
  // The out-parameters are reset first, so a stopped or failed call leaves no goods from an
  // earlier page.
  goods.clear();
  if (is_list != nullptr) *is_list = false;
  // A token is fetched for every page request and sent in the store header together with the
  // cookie.
  const std::string token = GetAntiContent();
  auto result = web::HttpObjectFetch(
      "https://" + web::GetEndpoints().pinduoduo_merchant_host + "/vodka/v2/mms/query/display/mall/goodsList",
      {.method = web::HttpMethod::Post,
       .post_text = GoodsPageBody(query),
       .headers = StoreHeader(cookie, token),
       .stop = stop});
  if (stop.stop_requested()) return false;
  goods = ReadGoodsPage(result.body, is_list);
  // An answer without is_onsale still lists only what the filter asked for.
  if (query.sale_state == 1 || query.sale_state == 2)
    for (StoreGoods& g : goods)
      if (!g.on_sale) g.on_sale = query.sale_state == 1;
  // True only when this page had goods; callers take false as the end of paging and read is_list
  // to tell an empty list from an unreadable answer.
  return !goods.empty();
}

std::string_view SaleStateText(const std::optional<bool>& on_sale) {
  if (!on_sale) return {};
  return *on_sale ? "出售中" : "仓库中";
}

// Keyed by id, so an item met on two pages keeps its last copy; wanted_seen counts each wanted id
// once, when it is first seen. The map is returned when a page has no goods or every wanted id has
// been seen. Nothing is returned on a stop, on a page without a goods list, or when max_pages runs
// out first.
std::optional<std::map<std::string, StoreGoods>> GoodsOnSale(const OnSaleLookup& lookup) {
  std::map<std::string, StoreGoods> on_sale;
  std::size_t wanted_seen = 0;
  for (int page = 1; page <= lookup.max_pages; ++page) {
    if (page > 1 && !platform::PumpingWait(lookup.page_pause, lookup.stop)) return std::nullopt;
    if (lookup.on_page) lookup.on_page(page);
    std::vector<StoreGoods> goods;
    bool is_list = false;
    const bool more = QueryGoodsPage(lookup.cookie, {.sale_state = 1, .page = page}, goods, lookup.stop, &is_list);
    if (lookup.stop.stop_requested() || !is_list) return std::nullopt;
    for (StoreGoods& g : goods) {
      // Goods without an id cannot be keyed, and goods marked off sale are left out although only
      // on-sale goods were asked for.
      if (g.id.empty() || g.on_sale == false) continue;
      if (lookup.wanted.contains(g.id) && !on_sale.contains(g.id)) ++wanted_seen;
      std::string id = g.id;
      on_sale.insert_or_assign(std::move(id), std::move(g));
    }
    if (!more || (!lookup.wanted.empty() && wanted_seen == lookup.wanted.size())) return on_sale;
  }
  return std::nullopt;
}

bool TitleMatches(std::string_view title, std::string_view keyword) {
  return keyword.empty() || platform::ContainsIgnoreCase(title, keyword);
}

bool CreatedWithin(const StoreGoods& goods, const GoodsQueryFilter& filter) {
  // With the creation filter on, goods without readable creation seconds never match, and both
  // bounds are inclusive.
  if (!filter.filter_created) return true;
  if (!goods.created_seconds) return false;
  // Differences count only beyond 0.0000001 day (under 9 ms): whole seconds
  // make that "strictly later" and "strictly earlier".
  return *goods.created_seconds <= filter.created_to && *goods.created_seconds >= filter.created_from;
}

// Paging ends at the page count (the leading number of its text; 0 or less asks for no pages), on
// a stop, or at the first page without goods. Finished is called on every path after ClearRows.
void GoodsQueryRun(const GoodsQueryOptions& options) {
  GoodsQueryObserver& observer = *options.observer;
  const std::int64_t pages = EditNumber(options.page_count);
  observer.ClearRows();
  if (options.unanswered_page != nullptr) *options.unanswered_page = 0;
  int number = 0;
  for (std::int64_t page = 1; page <= pages && !options.stop.stop_requested(); ++page) {
    if (page > 1 && !platform::PumpingWait(options.page_pause, options.stop)) break;
    // The filter is read again for every page, so a change made during the run applies from the
    // next page.
    const GoodsQueryFilter filter = options.filter ? options.filter() : GoodsQueryFilter{};
    // The page number is held within int because the count comes from a 64-bit edit number.
    GoodsPageQuery query{.sale_state = filter.sale_state,
                         .page = static_cast<int>(std::min<std::int64_t>(page, std::numeric_limits<int>::max())),
                         .min_price = filter.min_price,
                         .max_price = filter.max_price,
                         .min_sold = filter.min_sold,
                         .merchant_code = filter.merchant_code};
    std::vector<StoreGoods> goods;
    bool is_list = false;
    if (!QueryGoodsPage(options.cookie, query, goods, options.stop, &is_list)) {
      // Only a page that returned no goods list, without a stop, is recorded as unanswered; a real
      // empty page just ends the run.
      if (!is_list && !options.stop.stop_requested() && options.unanswered_page != nullptr)
        *options.unanswered_page = page;
      break;
    }
    std::vector<GoodsRow> rows;
    for (StoreGoods& g : goods) {
      if (!CreatedWithin(g, filter) || !TitleMatches(g.title, filter.keyword)) continue;
      // Rows are numbered from 1 across all pages, counting only goods that pass the filters.
      rows.push_back({++number, std::move(g)});
    }
    // A page whose goods all fail the filters, or a run stopped during a page, adds no rows.
    if (!rows.empty() && !options.stop.stop_requested()) observer.AddRows(std::move(rows));
  }
  observer.Finished();
}

}  // namespace qorvalin::pinduoduo
