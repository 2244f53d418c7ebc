#pragma once

#include "web/http_fetch.h"
#include "web/http_object_fetch.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <vector>

// Several requests in flight at once, made by one thread. Each request is the
// very request HttpFetch or HttpObjectFetch makes with the same options and
// gives the same result; they run together on one libcurl multi handle over
// the process's connection cache, so a connection that one of them finished
// with serves the next. (libcurl does not support one connection cache used
// by transfers of several threads at once: requests in flight together must
// run on one thread, which is what this is for.)
namespace qorvalin::web {

class RequestSet {
 public:
  using Ticket = std::size_t;

  RequestSet();
  // Requests still in flight are abandoned.
  ~RequestSet();
  RequestSet(const RequestSet&) = delete;
  RequestSet& operator=(const RequestSet&) = delete;

  // Starts a request; nothing goes out before the next Wait.
  Ticket StartObjectFetch(std::string_view url, const HttpObjectFetchOptions& options);
  Ticket StartFetch(std::string_view url, const HttpFetchOptions& options);

  // Runs the requests until at least one has ended, `max_wait` has passed,
  // Wake() was called or `stop` fired; the tickets that ended, in the order
  // they ended. A request whose own stop fires ends as a failed one.
  std::vector<Ticket> Wait(std::chrono::milliseconds max_wait, const std::stop_token& stop = {});

  // The result of an ended request, handed over once.
  HttpObjectFetchResult TakeObjectFetch(Ticket ticket);
  HttpFetchResult TakeFetch(Ticket ticket);

  // Requests started and not yet ended.
  std::size_t running() const;

  // Makes a Wait in progress (or the next one) return at once; any thread.
  void Wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvalin::web
