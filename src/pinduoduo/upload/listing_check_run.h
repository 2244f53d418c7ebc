#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "pinduoduo/upload/listing_check.h"
#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/picture_transfers.h"

// The check of a whole pending list on the calling thread: every line checked
// in order, its data file read once, and every main picture of the products
// that will be sent fetched once (a few at a time, as the run's transfers go)
// and kept for the run that follows. Nothing is sent to the store.
namespace qorvalin::pinduoduo {

struct ListingCheckOptions {
  std::vector<std::string> lines;
  std::shared_ptr<const ListingChecker> checker;
  // Fetch (web) or read (files) the main pictures and check that they are
  // pictures; without, no picture is touched and no row waits for one.
  bool fetch_pictures = true;
  // Pictures in flight together, 1 to kDefaultPicturesAtOnce.
  int pictures_at_once = kDefaultPicturesAtOnce;
  std::chrono::seconds fetch_deadline = kPictureFetchDeadline;
  // Fetched pictures are kept here, and one found here is not fetched again.
  std::shared_ptr<PictureCache> cache = {};
  // A row when it is checked, and again when its pictures were (`settled`).
  std::function<void(const ProductCheck&)> on_row = {};
  std::stop_token stop = {};
};

// The rows in line order; after a stop, those checked so far (some may not
// be settled).
std::vector<ProductCheck> RunListingCheck(const ListingCheckOptions& options);

}  // namespace qorvalin::pinduoduo
