/*
 * Carries one pending-list line through the steps before an upload, in the order the caller uses
 * them. ReadPendingProduct reads and parses the data file once, and UnreadableStatus says whether
 * the product can go on. HeldBackBy and PassGate then decide whether the history or the filters
 * stop it. BuildPreparedListing last rewrites the same JSON document into the listing, so it must
 * come after every step that reads the product from that document.
 */
#include "pinduoduo/upload/product_preparation.h"

#include "pinduoduo/upload/upload_run.h"

namespace qorvalin::pinduoduo {

PreparedProduct ReadPendingProduct(std::string_view line, bool custom_titles) {
  PreparedProduct prepared;
  prepared.pending = SplitPendingLine(line, custom_titles);
  const CollectedFileText file = ReadCollectedFileText(prepared.pending.path);
  prepared.problem = file.problem;
  // On a read problem the document is left unparsed, and UnreadableStatus reports the problem
  // before anything reads the document.
  if (file.problem.empty()) prepared.doc.parse(file.json);
  prepared.product = ReadCollectedProduct(file.json, prepared.doc);
  // With no item id the key stays "", so nothing is keyed under an empty id.
  if (!prepared.product.item_id.empty()) prepared.key = UploadKey(prepared.product);
  return prepared;
}

std::string UnreadableStatus(const PreparedProduct& prepared) {
  // A file problem takes precedence over a missing title.
  if (!prepared.problem.empty()) return std::string(kStatusUnreadableFile) + prepared.problem;
  if (prepared.product.title.empty()) return std::string(kStatusUnreadable);
  return {};
}

HeldBack HeldBackBy(const history::ProductStanding& standing, bool send_again, std::chrono::milliseconds grace) {
  // `send_again` overrides only an earlier upload. An unsettled submission below still holds the
  // product, so one whose outcome is unknown is not resent.
  if (standing.uploaded_ms && !send_again)
    return {.holding = Holding::AlreadyUploaded, .status = AlreadyUploadedText(*standing.uploaded_ms)};
  if (standing.unsettled_since_ms)
    return {.holding = Holding::AwaitingStore, .status = AwaitingStoreText(*standing.unsettled_since_ms, grace)};
  return {};
}

ProductGate PassGate(const PreparedProduct& prepared, const ListingRules& rules, const FilterLists& lists,
                     const UploadMemory& memory, bool send_again, const std::function<HeldBack()>& held_back) {
  ProductGate gate;
  // The ticked duplicate filter, first of the filters, says so in its own words.
  const bool filtered_as_duplicate =
      rules.filter_duplicates && !send_again && memory.Contains(UploadKey(prepared.product));
  // The history callback is skipped when the duplicate filter will already reject the product, or
  // when no callback was given.
  if (!filtered_as_duplicate && held_back) {
    gate.held = held_back();
    if (gate.held.holding != Holding::None) return gate;
  }
  // Sending again passes no memory, so the filter does no duplicate check.
  gate.verdict = ProductFilter(prepared.product, rules, lists, send_again ? nullptr : &memory);
  return gate;
}

std::string BaseTitle(const PreparedProduct& prepared, const FilterVerdict& verdict, const ListingRules& rules) {
  return ListingTitle(prepared.product, verdict, rules, prepared.pending.custom_title).value_or(prepared.product.title);
}

SentFields BuildPreparedListing(PreparedProduct& prepared, const FilterVerdict& verdict, const ListingRules& rules) {
  const std::optional<std::string> new_title =
      ListingTitle(prepared.product, verdict, rules, prepared.pending.custom_title);
  BuildListingDocument(prepared.doc, rules, new_title);
  SentFields sent = ListingSentFields(prepared.doc);
  // The same fallback as BaseTitle, so the reported title matches the one the listing started from
  // when the document gives none.
  if (sent.title.empty()) sent.title = new_title.value_or(prepared.product.title);
  return sent;
}

}  // namespace qorvalin::pinduoduo
