#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The advertisement banner: a list of entries shown in turn, each picture
// fetched once, scaled to the banner's exact size and kept as PNG.
namespace qorvalin::launcher {

inline constexpr int kBannerWidth = 790;
inline constexpr int kBannerHeight = 105;

struct AdEntry {
  std::string link;             // opened on a click; may be empty
  std::string picture;          // PNG, kBannerWidth x kBannerHeight; empty until fetched
  std::string picture_address;  // where the picture comes from; empty = no banner
};

// The picture decoded and scaled to exactly 790 x 105 (no aspect kept), as PNG;
// "" when the bytes are no picture the codec reads.
std::string ScaleBannerPicture(std::string_view bytes);

class AdRotator {
 public:
  // Fetches an address and gives the body ("" on failure); honours the stop token.
  using Fetcher = std::function<std::string(const std::string& address, std::stop_token stop)>;
  // Receives the PNG to show. Called on the rotating thread; the receiver moves
  // it to the window thread itself.
  using Shower = std::function<void(const std::string& png)>;

  AdRotator(Fetcher fetch, Shower show);

  void Append(AdEntry entry);

  // One advertisement step (AdRotate): advance the cursor, fetch and scale the
  // entry's picture when it has none, and hand it to the shower. Steps never
  // overlap: a second caller waits until the running step has finished.
  void Rotate(std::stop_token stop = {});

  // The entry on show; nothing before the first step or with an empty list.
  std::optional<AdEntry> OnShow() const;

  // 1-based index of the entry on show; 0 before the first step.
  int Cursor() const;

 private:
  Fetcher fetch_;
  Shower show_;
  std::mutex step_mutex_;          // held for a whole step, fetch included
  mutable std::mutex data_mutex_;  // guards entries_ and cursor_ for readers
  std::vector<AdEntry> entries_;
  int cursor_ = 0;
};

}  // namespace qorvalin::launcher
