#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/picture_upload.h"

// The network work of one product before its submission: every picture moved
// into the picture store, several pictures in flight together, and the
// category search alongside them.
namespace qorvalin::pinduoduo {

inline constexpr int kDefaultPicturesAtOnce = 4;
inline constexpr int kMaxPicturesAtOnce = 16;
// A picture of several megabytes may come down a slow line; the request
// layer's default whole-call limit (15 s) is meant for small answers.
inline constexpr std::chrono::seconds kPictureFetchDeadline{120};

// One picture of the listing on its way to the store.
struct PictureJob {
  std::string address;  // a web address, or a local path as FetchPictureBytes takes it
  PictureKind kind = PictureKind::Main;
};

struct TransferOptions {
  // Pictures in flight together (download, signature, store); clamped to
  // 1..kMaxPicturesAtOnce. Each picture's signature request goes out
  // alongside its download, before any picture work.
  int pictures_at_once = kDefaultPicturesAtOnce;
  // The whole-call limit of a picture's download.
  std::chrono::seconds fetch_deadline = kPictureFetchDeadline;
  // The seller's processing, applied to each picture of a processed kind
  // before the size rules; nullptr or a kind without a processor: unchanged.
  const PictureProcessors* processing = nullptr;
  // Pictures already downloaded (by the check before the upload): one found
  // here is taken as it is, not downloaded again. nullptr: none.
  PictureCache* cache = nullptr;
  // Called on the calling thread each time a picture is done with (stored or
  // failed), with its job number.
  std::function<void(std::size_t)> on_done = {};
  // Ends every request at once.
  std::stop_token stop = {};
};

struct ProductTransfers {
  std::vector<std::string> stored;  // per job: the stored picture's address, "" when it failed
  std::string category;             // the category id found, "" when none
  bool stopped = false;             // a stop came first: nothing else is complete
};

// A picture as the store receives it, in place: the seller's processing of
// its kind (none without `processing`), then the size rules of the kind.
void PrepareForStore(std::string& picture, PictureKind kind, const PictureProcessors* processing);

// Moves the pictures into the picture store and searches the category of the
// title, every request exactly as UploadPicture and SearchCategory make it,
// all on the calling thread's connections (a picture's decoding and scaling
// runs on worker threads). The cookie goes with each back-office request as
// it stands when that request starts, and takes the cookies every answer sets.
ProductTransfers TransferProduct(const std::vector<PictureJob>& jobs, std::string_view title, std::string& cookie,
                                 const TransferOptions& options);

}  // namespace qorvalin::pinduoduo
