#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.h"
#include "pinduoduo/upload/listing_rules.h"
#include "pinduoduo/upload/product_filter.h"

// The listing built from a collected product: prices, stocks and title rewritten by
// the rules, then the main, colour and detail pictures chosen and ordered.
namespace qorvalin::pinduoduo {

// Fixed shape of a detail picture tag inside the JSON text (quotes JSON-escaped).
inline constexpr std::string_view kDetailTagHead = "<img align=\\\"absmiddle\\\" src=\\\"";
inline constexpr std::string_view kDetailTagTail = "\\\" style=\\\"max-width: 750.0px;\\\">";

// What the filters and the run read of a product's JSON text; empty fields when the
// text is no product.
CollectedProduct ReadCollectedProduct(std::string_view json);
// The same from the document read from that text (a null document when it was
// no JSON), without reading it again.
CollectedProduct ReadCollectedProduct(std::string_view json, const json::JsonDoc& doc);

// The listing's JSON text for a product's JSON text, re-serialised through a JsonDoc.
// `title`, when given, is written to the product's title before the rules run (a
// custom or cleaned title); the prefix and suffix then go around it.
std::string BuildListingBody(std::string_view json, const ListingRules& rules,
                             const std::optional<std::string>& title = std::nullopt);

// The listing built on a product's document (read from any JSON text of the
// product), which becomes the listing's document: the same listing as
// BuildListingBody of the document's written text, with that text read again
// only where the document is not already what it reads as.
void BuildListingDocument(json::JsonDoc& doc, const ListingRules& rules,
                          const std::optional<std::string>& title = std::nullopt);

// What a built listing sends of its product: the title and the sale price
// after the rules.
struct SentFields {
  std::string title;
  std::string sale_price;
};
SentFields ListingSentFields(const json::JsonDoc& listing);

// Puts the texts into a random order, in place. The generator is re-seeded from a
// draw of 1 to 10 first, so a given list comes out in at most ten orders.
void ShuffleTexts(std::vector<std::string>& list);

// The texts between successive pairs of double quotes (shortest match), in order.
std::vector<std::string> QuotedTexts(std::string_view text);

// The addresses of the detail picture tags in a notes text, in order, letter case of
// the tags ignored; at most `limit` of them unless limit is 0.
std::vector<std::string> DetailPictureAddresses(std::string_view notes, int limit = 0);

namespace detail {

// How BuildListingBody places the pictures: on the document itself where that
// gives exactly the text the text steps give (written once), or always through
// the text (the document written, edited as text, read and written again),
// which is the reference the first must match.
enum class ListingRoute { Auto, ThroughText };

struct BuiltListing {
  std::string text;
  bool in_place = false;  // the pictures were placed on the document itself
};

BuiltListing BuildListing(std::string_view json, const ListingRules& rules, const std::optional<std::string>& title,
                          ListingRoute route);

}  // namespace detail

}  // namespace qorvalin::pinduoduo
