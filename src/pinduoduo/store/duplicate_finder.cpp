#include "pinduoduo/store/duplicate_finder.h"

#include "platform/picture.h"
#include "platform/pumping_wait.h"
#include "platform/text_helpers.h"
#include "web/http_object_fetch.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>

namespace qorvalin::pinduoduo {
namespace {

constexpr int kHashColumns = 9;
constexpr int kHashRows = 8;
// A cell must be brighter than its left neighbour by more than this many grey
// levels to set its bit. Flat areas (a white background) then give 0 bits
// every time, instead of bits that re-encoding noise turns either way.
constexpr float kTieMargin = 1.0f;
// A picture download may take this long as a whole (8 MB on a slow line).
constexpr int kPictureTimeoutSeconds = 30;
constexpr std::string_view kPictureAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/87.0.4280.88 "
    "Safari/537.36";

// How much of each pixel (0..1) falls into each of `cells` equal parts of a
// line of `pixels` pixels. Cell borders fall between pixels only by chance;
// counting the split pixels by their share keeps the means of a picture and of
// its rescaled copy alike, which whole-pixel borders did not.
std::vector<std::array<float, 2>> CellShares(int pixels, int cells, std::vector<int>& first_cell) {
  std::vector<std::array<float, 2>> shares(static_cast<std::size_t>(pixels));
  first_cell.assign(static_cast<std::size_t>(pixels), 0);
  const double cell = static_cast<double>(pixels) / cells;
  for (int p = 0; p < pixels; ++p) {
    int c = std::min(cells - 1, static_cast<int>(p / cell));
    double border = (c + 1) * cell;
    double in_first = std::clamp(border - p, 0.0, 1.0);
    first_cell[static_cast<std::size_t>(p)] = c;
    shares[static_cast<std::size_t>(p)] = {static_cast<float>(in_first),
                                           c + 1 < cells ? static_cast<float>(1.0 - in_first) : 0.0f};
  }
  return shares;
}

// Mean grey level of each of the 9 x 8 cells of a grey picture.
std::array<float, kHashColumns * kHashRows> CellMeans(const QImage& grey) {
  const int w = grey.width();
  const int h = grey.height();
  std::vector<int> col_cell, row_cell;
  const auto col_share = CellShares(w, kHashColumns, col_cell);
  const auto row_share = CellShares(h, kHashRows, row_cell);
  std::array<double, kHashColumns * kHashRows> sums{};
  std::array<double, kHashColumns> line_sums{};
  for (int y = 0; y < h; ++y) {
    line_sums.fill(0);
    const uchar* line = grey.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int c = col_cell[static_cast<std::size_t>(x)];
      const auto& share = col_share[static_cast<std::size_t>(x)];
      line_sums[static_cast<std::size_t>(c)] += share[0] * line[x];
      if (share[1] > 0) line_sums[static_cast<std::size_t>(c + 1)] += share[1] * line[x];
    }
    const int r = row_cell[static_cast<std::size_t>(y)];
    const auto& share = row_share[static_cast<std::size_t>(y)];
    for (int c = 0; c < kHashColumns; ++c) {
      sums[static_cast<std::size_t>(r * kHashColumns + c)] += share[0] * line_sums[static_cast<std::size_t>(c)];
      if (share[1] > 0) sums[static_cast<std::size_t>((r + 1) * kHashColumns + c)] += share[1] * line_sums[static_cast<std::size_t>(c)];
    }
  }
  const double area = (static_cast<double>(w) / kHashColumns) * (static_cast<double>(h) / kHashRows);
  std::array<float, kHashColumns * kHashRows> means{};
  for (std::size_t i = 0; i < means.size(); ++i) means[i] = static_cast<float>(sums[i] / area);
  return means;
}

// Union-find over goods indexes.
struct Groups {
  std::vector<std::size_t> parent;
  explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t Find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void Join(std::size_t a, std::size_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

std::string Count(std::size_t n) { return std::to_string(n); }

}  // namespace

std::optional<std::uint64_t> DifferenceHash(std::string_view picture) {
  auto decoded = platform::DecodePictureBounded(picture, [](QSize size, platform::PictureFormat format) {
    if (format != platform::PictureFormat::Jpeg || size.width() < 8 * kHashColumns || size.height() < 8 * kHashRows)
      return QSize();
    // The decoder scales by 1/8 inside the inverse DCT, so most of the
    // picture's pixels are never produced. The reader's default quality keeps
    // the accurate DCT and a smooth last step (a pixel of rounding); the fast
    // settings cost near-duplicates their likeness.
    return QSize(size.width() / 8, size.height() / 8);
  });
  if (!decoded) return std::nullopt;
  QImage image = std::move(*decoded);
  if (image.hasAlphaChannel()) {
    // Transparent parts count as white, as a shop page shows them.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
      const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      QRgb* dst = reinterpret_cast<QRgb*>(flat.scanLine(y));
      for (int x = 0; x < argb.width(); ++x) {
        int a = qAlpha(src[x]);
        auto mix = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
        dst[x] = qRgb(mix(qRed(src[x])), mix(qGreen(src[x])), mix(qBlue(src[x])));
      }
    }
    image = std::move(flat);
  }
  image.convertTo(QImage::Format_Grayscale8);
  const auto means = CellMeans(image);
  std::uint64_t hash = 0;
  for (int y = 0; y < kHashRows; ++y) {
    for (int x = 0; x + 1 < kHashColumns; ++x) {
      hash <<= 1;
      if (means[y * kHashColumns + x] + kTieMargin < means[y * kHashColumns + x + 1]) hash |= 1;
    }
  }
  return hash;
}

int HammingDistance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::optional<std::string> FetchCapped(std::string_view address, std::size_t max_bytes, std::stop_token stop) {
  std::string url(address);
  if (url.starts_with("//")) url = "https:" + url;
  const std::string scheme = url.substr(0, 8);
  if (!(platform::FindText(scheme, "https://", 1, true) == 1 || platform::FindText(scheme, "http://", 1, true) == 1)) {
    return std::nullopt;
  }
  // A body past the limit (or announced past it) fails the call at once.
  auto result = web::HttpObjectFetch(url, {.headers = "User-Agent: " + std::string(kPictureAgent),
                                           .timeout_seconds = kPictureTimeoutSeconds,
                                           .stop = stop,
                                           .max_body_bytes = static_cast<long long>(max_bytes)});
  if (result.status < 200 || result.status >= 300 || result.body.empty()) return std::nullopt;
  return std::move(result.body);
}

std::vector<std::vector<std::size_t>> FindTwinGroups(const std::vector<StoreGoods>& goods,
                                                      const std::vector<std::optional<std::uint64_t>>& hashes,
                                                      const TwinRules& rules, std::stop_token stop) {
  const std::size_t n = goods.size();
  Groups groups(n);
  std::vector<bool> twin(n, false);
  if (rules.same_title) {
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < n; ++i) {
      std::string_view title = platform::TrimBlanks(goods[i].title);
      if (title.empty()) continue;  // an unnamed item is nobody's twin by title
      auto [it, added] = first.emplace(title, i);
      if (!added) {
        groups.Join(it->second, i);
        twin[it->second] = twin[i] = true;
      }
    }
  }
  if (rules.same_picture && hashes.size() == n) {
    // Every pair: 50 million popcounts for 10000 goods, well under a second.
    // At the 500-page cap (50000 goods) that is over a billion: a stop (the
    // window closing) is heard once per item.
    for (std::size_t i = 0; i < n; ++i) {
      if (stop.stop_requested()) return {};
      if (!hashes[i]) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        if (hashes[j] && HammingDistance(*hashes[i], *hashes[j]) <= kAlikeDistance) {
          groups.Join(i, j);
          twin[i] = twin[j] = true;
        }
      }
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> by_root;  // root = smallest index of the group
  for (std::size_t i = 0; i < n; ++i)
    if (twin[i]) by_root[groups.Find(i)].push_back(i);
  std::vector<std::vector<std::size_t>> out;
  out.reserve(by_root.size());
  for (auto& [root, members] : by_root) out.push_back(std::move(members));
  return out;
}

std::vector<bool> TwinExtras(const std::vector<TwinMember>& rows) {
  // The row each group keeps: the smallest creation time, the first listed on a tie.
  std::map<int, std::size_t> keep;
  auto earlier = [](const TwinMember& a, const TwinMember& b) {
    if (!a.created_seconds) return false;
    return !b.created_seconds || *a.created_seconds < *b.created_seconds;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].group == 0) continue;
    auto [it, added] = keep.emplace(rows[i].group, i);
    if (!added && earlier(rows[i], rows[it->second])) it->second = i;
  }
  std::vector<bool> extra(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) extra[i] = rows[i].group != 0 && keep[rows[i].group] != i;
  return extra;
}

std::vector<std::optional<std::uint64_t>> HashMainPictures(
    const std::vector<StoreGoods>& goods, std::size_t max_picture_bytes, std::stop_token stop,
    const std::function<void(std::size_t done, std::size_t total)>& progress) {
  std::vector<std::optional<std::uint64_t>> hashes(goods.size());
  // One download per distinct address.
  std::vector<std::string_view> addresses;
  std::vector<std::size_t> slot(goods.size(), SIZE_MAX);
  {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < goods.size(); ++i) {
      std::string_view address = platform::TrimBlanks(goods[i].picture_address);
      if (address.empty()) continue;
      auto [it, added] = seen.emplace(address, addresses.size());
      if (added) addresses.push_back(address);
      slot[i] = it->second;
    }
  }
  std::vector<std::optional<std::uint64_t>> by_address(addresses.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex mutex;
  std::condition_variable_any changed;
  {
    std::vector<std::jthread> workers;
    const std::size_t count = std::min<std::size_t>(kPictureDownloads, addresses.size());
    for (std::size_t w = 0; w < count; ++w) {
      workers.emplace_back([&] {
        for (;;) {
          std::size_t i = next.fetch_add(1);
          if (i >= addresses.size() || stop.stop_requested()) return;
          std::optional<std::string> bytes = FetchCapped(addresses[i], max_picture_bytes, stop);
          std::optional<std::uint64_t> hash = bytes ? DifferenceHash(*bytes) : std::nullopt;
          std::lock_guard lock(mutex);
          by_address[i] = hash;
          ++done;
          changed.notify_all();
        }
      });
    }
    std::unique_lock lock(mutex);
    while (done < addresses.size() && !stop.stop_requested()) {
      std::size_t seen = done;
      changed.wait_for(lock, stop, std::chrono::milliseconds(250), [&] { return done == addresses.size(); });
      if (progress && done != seen) {
        std::size_t now = done;
        lock.unlock();
        progress(now, addresses.size());
        lock.lock();
      }
    }
  }  // workers joined: a stop ends their transfers at once
  for (std::size_t i = 0; i < goods.size(); ++i)
    if (slot[i] != SIZE_MAX) hashes[i] = by_address[slot[i]];
  return hashes;
}

void DuplicateFinderRun(const DuplicateFinderOptions& options) {
  DuplicateFinderObserver& observer = *options.observer;
  std::vector<StoreGoods> all;
  bool stopped = false;
  for (int page = 1; page <= options.max_pages; ++page) {
    if (page > 1 && !platform::PumpingWait(options.page_pause, options.stop)) {
      stopped = true;
      break;
    }
    observer.Progress("获取进度.正在获取第" + Count(static_cast<std::size_t>(page)) + "页,已获取" + Count(all.size()) +
                      "个商品");
    std::vector<StoreGoods> goods;
    GoodsPageQuery query{.sale_state = options.sale_state, .page = page};
    bool is_list = false;
    bool more = QueryGoodsPage(options.cookie, query, goods, options.stop, &is_list);
    if (options.stop.stop_requested()) {
      stopped = true;
      break;
    }
    if (!is_list) {
      // No goods list came back (session gone, refused, no answer): a result
      // from the pages so far would call a partly read store checked.
      observer.Progress("获取进度.获取第" + Count(static_cast<std::size_t>(page)) +
                        "页商品失败,未完成排查,请确认店铺已登录后重试");
      observer.Finished();
      return;
    }
    for (StoreGoods& g : goods)
      if (TitleMatches(g.title, options.keyword)) all.push_back(std::move(g));
    if (!more) break;
  }
  if (stopped) {
    observer.Finished();
    return;
  }

  std::vector<std::optional<std::uint64_t>> hashes;
  if (options.rules.same_picture && !all.empty()) {
    observer.Progress("获取进度.已获取" + Count(all.size()) + "个商品,正在比对主图...");
    hashes = HashMainPictures(all, options.max_picture_bytes, options.stop, [&](std::size_t done, std::size_t total) {
      observer.Progress("获取进度.正在比对主图 " + Count(done) + "/" + Count(total));
    });
    if (options.stop.stop_requested()) {
      observer.Finished();
      return;
    }
  }

  std::vector<std::vector<std::size_t>> groups = FindTwinGroups(all, hashes, options.rules, options.stop);
  if (options.stop.stop_requested()) {
    observer.Finished();
    return;
  }
  std::vector<TwinRow> rows;
  int number = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t index : groups[g]) rows.push_back({++number, static_cast<int>(g + 1), std::move(all[index])});
  }
  std::string summary = "获取进度.排查完毕,共" + Count(all.size()) + "个商品,发现" + Count(groups.size()) + "组重复商品(" +
                        Count(rows.size()) + "个)";
  if (options.rules.same_picture && !hashes.empty()) {
    std::size_t unread = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!hashes[i]) ++unread;
    if (unread > 0) summary += "," + Count(unread) + "个商品的主图无法读取";
  }
  observer.ShowTwins(std::move(rows));
  observer.Progress(summary);
  observer.Finished();
}

}  // namespace qorvalin::pinduoduo
