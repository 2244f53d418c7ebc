#include "pinduoduo/upload/picture_transfers.h"

#include "pinduoduo/upload/submit_listing.h"
#include "web/cookie_text.h"
#include "web/request_set.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace qorvalin::pinduoduo {
namespace {

using web::RequestSet;

// Folds the cookies an answer set into the run's cookie, as the request
// operations fold them into the cookie they sent: with one request at a time
// that is the very same cookie. `set` is the answer's own returned cookie,
// asked for unmerged: the request operations leave out what another host
// set after a redirect, and several answers may have changed the run's
// cookie since the request was made.
void TakeCookies(std::string& cookie, std::string set) { web::CookieMerge(cookie, set); }

template <typename Options>
Options Unmerged(Options options) {
  options.merge_cookies = false;
  return options;
}

// Decodes, scales and encodes pictures on threads of their own, so the
// thread that runs the requests keeps them going meanwhile. Finished work is
// collected by that thread; the request set is woken for it.
class PictureWorkers {
 public:
  struct Done {
    std::size_t job;
    std::string bytes;
  };

  PictureWorkers(int threads, RequestSet& set, const PictureProcessors* processing)
      : set_(set), processing_(processing) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
  // Work under way is finished first (a picture takes milliseconds); queued
  // work is dropped.
  ~PictureWorkers() {
    for (auto& t : threads_) t.request_stop();
    wake_.notify_all();
  }

  // `bytes` given: prepares them; nothing given: reads the local file first.
  void Post(std::size_t job, const PictureJob& picture, std::optional<std::string> bytes) {
    std::lock_guard lock(mutex_);
    queue_.push_back({job, picture.address, picture.kind, std::move(bytes)});
    wake_.notify_one();
  }

  std::vector<Done> TakeDone() {
    std::lock_guard lock(mutex_);
    std::vector<Done> out;
    out.swap(done_);
    return out;
  }

 private:
  struct Task {
    std::size_t job;
    std::string address;
    PictureKind kind;
    std::optional<std::string> bytes;
  };

  void Work(std::stop_token stop) {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, stop, [&] { return !queue_.empty(); });
        if (stop.stop_requested()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      std::string bytes = task.bytes ? std::move(*task.bytes) : FetchPictureBytes(task.address);
      PrepareForStore(bytes, task.kind, processing_);
      {
        std::lock_guard lock(mutex_);
        done_.push_back({task.job, std::move(bytes)});
      }
      set_.Wake();
    }
  }

  RequestSet& set_;
  const PictureProcessors* processing_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> queue_;
  std::vector<Done> done_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

class ProductRun {
 public:
  ProductRun(const std::vector<PictureJob>& jobs, std::string& cookie, const TransferOptions& options)
      : jobs_(jobs),
        cookie_(cookie),
        options_(options),
        at_once_(static_cast<std::size_t>(std::clamp(options.pictures_at_once, 1, kMaxPicturesAtOnce))),
        state_(jobs.size()),
        workers_(static_cast<int>(std::min<std::size_t>({at_once_, jobs.size(), Cores()})), set_, options.processing) {
    result_.stored.resize(jobs.size());
  }

  ProductTransfers Go(std::string_view title) {
    const std::stop_token& stop = options_.stop;
    category_ = set_.StartFetch(CategorySearchAddress(title), Unmerged(CategorySearchRequest(cookie_, stop)));
    StartMore();
    while (finished_ < jobs_.size() || category_) {
      if (stop.stop_requested()) {
        result_.stopped = true;
        break;
      }
      for (RequestSet::Ticket ticket : set_.Wait(std::chrono::seconds(1), stop)) Ended(ticket);
      for (PictureWorkers::Done& done : workers_.TakeDone()) Prepared(done.job, std::move(done.bytes));
    }
    if (stop.stop_requested()) result_.stopped = true;
    return std::move(result_);
  }

 private:
  enum class Request { Download, Signature, Store };
  struct Picture {
    bool prepared = false;
    bool signed_ = false;
    std::string bytes;
    std::string signature;
  };

  static std::size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

  void StartMore() {
    while (in_flight_ < at_once_ && next_ < jobs_.size()) {
      const std::size_t job = next_++;
      ++in_flight_;
      // The signature is asked first, before any work on the picture.
      Track(set_.StartObjectFetch(SignatureAddress(), Unmerged(SignatureRequest(cookie_, options_.stop))), job,
            Request::Signature);
      const PictureJob& picture = jobs_[job];
      const PictureCache::Bytes kept =
          options_.cache != nullptr && picture.address.starts_with("http") ? options_.cache->Find(picture.address)
                                                                           : nullptr;
      if (kept)
        workers_.Post(job, picture, std::string(*kept));
      else if (picture.address.starts_with("http"))
        Track(set_.StartObjectFetch(picture.address, PictureDownloadRequest(options_.fetch_deadline, options_.stop)),
              job, Request::Download);
      else
        workers_.Post(job, picture, std::nullopt);
    }
  }

  void Track(RequestSet::Ticket ticket, std::size_t job, Request kind) {
    if (tickets_.size() <= ticket) tickets_.resize(ticket + 1);
    tickets_[ticket] = {job, kind};
  }

  void Ended(RequestSet::Ticket ticket) {
    if (category_ && ticket == *category_) {
      web::HttpFetchResult answer = set_.TakeFetch(ticket);
      TakeCookies(cookie_, std::move(answer.returned_cookie));
      result_.category = CategoryOf(answer.body);
      category_.reset();
      return;
    }
    const auto [job, kind] = tickets_[ticket];
    web::HttpObjectFetchResult answer = set_.TakeObjectFetch(ticket);
    switch (kind) {
      case Request::Download:
        // Whatever came is offered, as one picture at a time offers it: a
        // failed download is an empty picture, which the store refuses.
        workers_.Post(job, jobs_[job], std::move(answer.body));
        break;
      case Request::Signature:
        TakeCookies(cookie_, std::move(answer.returned_cookie));
        state_[job].signature = SignatureOf(answer.body);
        state_[job].signed_ = true;
        Store(job);
        break;
      case Request::Store:
        result_.stored[job] = StoredAddressOf(answer.body);
        Done(job);
        break;
    }
  }

  void Prepared(std::size_t job, std::string bytes) {
    state_[job].bytes = std::move(bytes);
    state_[job].prepared = true;
    Store(job);
  }

  void Store(std::size_t job) {
    Picture& p = state_[job];
    if (!p.prepared || !p.signed_) return;
    if (options_.stop.stop_requested()) return;
    Track(set_.StartObjectFetch(PictureStoreAddress(), StoreRequest(p.signature, p.bytes, options_.stop)), job,
          Request::Store);
    p.bytes = std::string();
  }

  void Done(std::size_t job) {
    ++finished_;
    --in_flight_;
    if (options_.on_done) options_.on_done(job);
    StartMore();
  }

  const std::vector<PictureJob>& jobs_;
  std::string& cookie_;
  const TransferOptions& options_;
  const std::size_t at_once_;
  std::vector<Picture> state_;
  std::vector<std::pair<std::size_t, Request>> tickets_;
  std::optional<RequestSet::Ticket> category_;
  std::size_t next_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t finished_ = 0;
  ProductTransfers result_;
  RequestSet set_;
  PictureWorkers workers_;  // after the set: its threads wake the set, so they go first
};

}  // namespace

void PrepareForStore(std::string& picture, PictureKind kind, const PictureProcessors* processing) {
  if (const platform::PictureProcessor* processor = processing ? processing->For(kind) : nullptr;
      processor != nullptr && !picture.empty())
    picture = processor->Process(picture);
  PreparePicture(picture, kind);
}

ProductTransfers TransferProduct(const std::vector<PictureJob>& jobs, std::string_view title, std::string& cookie,
                                 const TransferOptions& options) {
  return ProductRun(jobs, cookie, options).Go(title);
}

}  // namespace qorvalin::pinduoduo
