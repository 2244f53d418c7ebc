#include "history/history_store.h"
#include "history/upload_history.h"

// The store actions' records: one per goods item an on-sale, off-sale or
// delete was asked for, beside the upload runs' records in the same file.
namespace qorvalin::history {

void UploadHistory::RecordStoreActions(std::string_view store, std::vector<StoreActionEntry> entries) {
  if (entries.empty()) return;
  const std::int64_t now = impl_->Now();
  impl_->Enqueue(
      [store = std::string(store), entries = std::move(entries), now](Impl& h) -> std::int64_t {
        for (const StoreActionEntry& e : entries)
          h.Prepared("INSERT INTO store_actions(store, action, goods_id, title, result_text, state, at_ms)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
              .Bind(1, std::string_view(store))
              .Bind(2, std::string_view(e.action))
              .Bind(3, std::string_view(e.goods_id))
              .Bind(4, std::string_view(e.title))
              .Bind(5, std::string_view(e.result_text))
              .Bind(6, std::int64_t{static_cast<int>(e.state)})
              .Bind(7, now)
              .Run();
        return 0;
      },
      false, false);
}

}  // namespace qorvalin::history
