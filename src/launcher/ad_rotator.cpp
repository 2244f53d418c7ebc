#include "launcher/ad_rotator.h"

#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace qorvalin::launcher {

std::string ScaleBannerPicture(std::string_view bytes) {
  // A decoder that can scale while decoding (JPEG) does so, which keeps a huge
  // picture cheap.
  auto decoded = platform::DecodePictureBounded(bytes, [](QSize size, platform::PictureFormat) {
    return size.isValid() ? QSize(kBannerWidth, kBannerHeight) : QSize();
  });
  if (!decoded) return {};
  QImage image = std::move(*decoded);
  if (image.size() != QSize(kBannerWidth, kBannerHeight)) {
    image = image.scaled(kBannerWidth, kBannerHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG")) return {};
  return png.toStdString();
}

AdRotator::AdRotator(Fetcher fetch, Shower show) : fetch_(std::move(fetch)), show_(std::move(show)) {}

void AdRotator::Append(AdEntry entry) {
  std::lock_guard lock(data_mutex_);
  entries_.push_back(std::move(entry));
}

void AdRotator::Rotate(std::stop_token stop) {
  std::lock_guard step(step_mutex_);
  std::string address;
  std::string picture;
  int index = 0;
  {
    std::lock_guard lock(data_mutex_);
    ++cursor_;
    if (cursor_ > static_cast<int>(entries_.size())) cursor_ = 1;
    if (entries_.empty()) return;
    index = cursor_ - 1;
    address = entries_[index].picture_address;
    picture = entries_[index].picture;
  }
  if (picture.empty()) {
    // No address means the maker's endpoint is off: the banner stays blank.
    if (address.empty() || !fetch_ || stop.stop_requested()) return;
    picture = ScaleBannerPicture(fetch_(address, stop));
    if (picture.empty()) return;  // the banner keeps what it showed; the next step tries again
    std::lock_guard lock(data_mutex_);
    entries_[index].picture = picture;
  }
  if (show_ && !stop.stop_requested()) show_(picture);
}

std::optional<AdEntry> AdRotator::OnShow() const {
  std::lock_guard lock(data_mutex_);
  if (cursor_ < 1 || cursor_ > static_cast<int>(entries_.size())) return std::nullopt;
  return entries_[cursor_ - 1];
}

int AdRotator::Cursor() const {
  std::lock_guard lock(data_mutex_);
  return cursor_;
}

}  // namespace qorvalin::launcher
