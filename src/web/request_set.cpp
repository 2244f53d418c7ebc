#include "web/request_set.h"

#include "web/transfer_engine.h"

#include <deque>
#include <variant>

namespace qorvalin::web {

struct RequestSet::Impl {
  // One per ticket. A call stays where it is while its transfer runs: the
  // engine reads the transfer in place.
  struct Call {
    std::variant<detail::ObjectFetchCall, detail::FetchCall> call;
    std::size_t transfer = 0;  // the engine's number for it
    bool runs = false;         // false: an address that is never contacted
    bool ended = false;
    detail::TransferResult answer = {};
  };

  std::deque<Call> calls;
  std::vector<Ticket> ended_early;  // calls that never ran, not yet reported
  std::vector<Ticket> by_transfer;  // ticket of each engine transfer
  // Last, so that it is gone (its transfers abandoned) before the calls.
  detail::TransferEngine engine;

  Ticket Start(Call&& call) {
    const Ticket ticket = calls.size();
    calls.push_back(std::move(call));
    Call& placed = calls.back();
    if (!placed.runs) {
      placed.ended = true;
      ended_early.push_back(ticket);
      return ticket;
    }
    // The transfer inside the placed call, not the one moved from.
    detail::Transfer& t = std::visit([](auto& c) -> detail::Transfer& { return c.transfer; }, placed.call);
    placed.transfer = engine.Add(t);
    if (by_transfer.size() <= placed.transfer) by_transfer.resize(placed.transfer + 1);
    by_transfer[placed.transfer] = ticket;
    return ticket;
  }
};

RequestSet::RequestSet() : impl_(std::make_unique<Impl>()) {}

RequestSet::~RequestSet() = default;

RequestSet::Ticket RequestSet::StartObjectFetch(std::string_view url, const HttpObjectFetchOptions& options) {
  Impl::Call call{.call = detail::PrepareObjectFetch(url, options)};
  call.runs = std::get<detail::ObjectFetchCall>(call.call).opened;
  return impl_->Start(std::move(call));
}

RequestSet::Ticket RequestSet::StartFetch(std::string_view url, const HttpFetchOptions& options) {
  Impl::Call call{.call = detail::PrepareFetch(url, options)};
  call.runs = std::get<detail::FetchCall>(call.call).runnable;
  return impl_->Start(std::move(call));
}

std::vector<RequestSet::Ticket> RequestSet::Wait(std::chrono::milliseconds max_wait, const std::stop_token& stop) {
  Impl& s = *impl_;
  std::vector<Ticket> out;
  out.swap(s.ended_early);
  if (!out.empty()) return out;
  for (std::size_t transfer : s.engine.Run(max_wait, stop)) {
    const Ticket ticket = s.by_transfer[transfer];
    s.calls[ticket].answer = s.engine.Take(transfer);
    s.calls[ticket].ended = true;
    out.push_back(ticket);
  }
  return out;
}

HttpObjectFetchResult RequestSet::TakeObjectFetch(Ticket ticket) {
  if (ticket >= impl_->calls.size() || !impl_->calls[ticket].ended) return {};
  Impl::Call& call = impl_->calls[ticket];
  auto* object = std::get_if<detail::ObjectFetchCall>(&call.call);
  if (object == nullptr) return {};
  return detail::FinishObjectFetch(*object, std::move(call.answer));
}

HttpFetchResult RequestSet::TakeFetch(Ticket ticket) {
  if (ticket >= impl_->calls.size() || !impl_->calls[ticket].ended) return {};
  Impl::Call& call = impl_->calls[ticket];
  auto* plain = std::get_if<detail::FetchCall>(&call.call);
  if (plain == nullptr) return {};
  return detail::FinishFetch(*plain, std::move(call.answer));
}

std::size_t RequestSet::running() const { return impl_->engine.running(); }

void RequestSet::Wake() { impl_->engine.Wake(); }

}  // namespace qorvalin::web
