#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.h"
#include "pinduoduo/upload/picture_transfers.h"

// The submission's two steps around the picture transfers: which pictures a
// listing has (the picture jobs), and the listing with the stored addresses in
// their places, the title cut and the shop members in front of itemId.
//
// The steps are defined on the listing's text. Each has two routes that give
// the same bytes: on the document the listing was built on (read once,
// written once), and through the text (the document written, then edited as
// text), which the document route falls back to wherever the text steps do
// something only they reproduce, and which the tests hold it to.
namespace qorvalin::pinduoduo {

struct ListingPictures {
  std::string item_id;
  std::string title;                 // the whole title (the category search takes it)
  std::vector<std::string> colours;  // as the listing's text writes them
  std::size_t mains = 0;             // main pictures
  std::size_t details = 0;           // detail pictures
  std::string item_picture;          // as the listing's text writes it; "" when none
  // Colour, main, detail and item picture, in that order.
  std::vector<PictureJob> jobs;
};

// From the listing's text and a document that reads as that text reads.
ListingPictures ReadListingPictures(std::string_view text, const json::JsonDoc& doc);
// From the document alone (one that MakeReadBack has made what its text
// reads); nothing when the markers cannot be found without the text.
std::optional<ListingPictures> ReadListingPictures(json::JsonDoc& doc);

// The picture jobs of a built listing as the submission reads them: from
// the document (made what its text reads first), or from its text where
// only the text says which they are; `text` then holds that text, else "".
ListingPictures PicturesOfListing(json::JsonDoc& listing, std::string& text);

// The listing to send: the title cut to kTitleByteLimit bytes, the stored
// addresses (one per job, "" for a failed picture) in place of the pictures,
// and `fields` (the product's shop members) in front of itemId.
std::string PlaceInText(std::string_view text, const ListingPictures& pictures,
                        const std::vector<std::string>& stored, std::string_view fields);
// The same on the document, written once; nothing (the document unchanged)
// where only the text steps give the bytes.
std::optional<std::string> PlaceOnDocument(json::JsonDoc& doc, const ListingPictures& pictures,
                                           const std::vector<std::string>& stored, std::string_view fields);

}  // namespace qorvalin::pinduoduo
