#pragma once

#include "web/http_client.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <vector>

// The one place that drives libcurl: transfers in flight together on one
// multi handle, run by the thread that owns the engine. RunTransfer is an
// engine with one transfer; RequestSet (request_set.h) runs several.
namespace qorvalin::web::detail {

class TransferEngine {
 public:
  TransferEngine();
  // Transfers still running are abandoned: their connections are closed,
  // never handed back half used.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Starts a transfer and returns its number (0, 1, ... in the order added).
  // The transfer must stay alive and unchanged until it has ended.
  std::size_t Add(const Transfer& transfer);

  // Lets the transfers run until at least one has ended, `max_wait` has
  // passed, Wake() was called or `stop` fired; returns the numbers of those
  // that ended, in the order they ended. A transfer whose own stop token
  // fires ends as a failure.
  std::vector<std::size_t> Run(std::chrono::milliseconds max_wait, const std::stop_token& stop = {});

  // The result of an ended transfer, handed over once.
  TransferResult Take(std::size_t id);

  bool Ended(std::size_t id) const;
  // Transfers added and not yet ended.
  std::size_t running() const;

  // Makes a Run in progress (or the next one) return at once; any thread.
  void Wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvalin::web::detail
