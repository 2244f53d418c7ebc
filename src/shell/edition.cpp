/*
 * Works out the program's edition from its file version, along with the version record, contact
 * text and maker addresses that go with that edition.
 */
#include "shell/edition.h"

#include "shell/record_table.h"
#include "shell/text_scrambler.h"
#include "web/text_helpers.h"

namespace qorvalin::shell {

std::string VersionRecordOf(std::string_view plain_table, std::string_view version) {
  // An empty version gives no record at all, rather than a search for "|bbh||66".
  if (version.empty()) return {};
  return web::TextBetween(plain_table, "|bbh|" + std::string(version) + "|66", "|end");
}

std::string ContactTextOf(std::string_view version_record) {
  return web::TextBetween(version_record, "|tel|", "|66");
}

std::string AddressOn(std::string_view base, std::string_view path) {
  // An empty base gives an empty address. Otherwise trailing slashes are dropped so the path's own
  // leading slash is not doubled.
  if (base.empty()) return {};
  std::string address(base);
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + std::string(path);
}

EditionInfo EditionFor(std::string_view file_version, const MakerAddresses& addresses) {
  EditionInfo info;
  info.version_record = VersionRecordOf(Unscramble(RecordTable, StateKey), file_version);
  info.contact_text = ContactTextOf(info.version_record);
  // Only this exact version text selects edition 1. Any other text, including empty, gives edition
  // 2, which gets no group link and leaves show_group_and_marker at its default.
  if (file_version == "1.1.1.1") {
    info.edition = 1;
    info.product_name = kEdition1Name;
    info.icon_address = addresses.icon_address_1;
    info.group_link = addresses.group_link;
    info.show_group_and_marker = true;
    info.ad = AdEntry{.link = addresses.ad_link, .picture = {}, .picture_address = AddressOn(addresses.ad_site, "/guanggao1.jpg")};
  } else {
    info.edition = 2;
    info.product_name = kEdition2Name;
    info.icon_address = addresses.icon_address_2;
    info.ad = AdEntry{.link = {}, .picture = {}, .picture_address = AddressOn(addresses.maker_site, "/guanggao1.png")};
  }
  return info;
}

}  // namespace qorvalin::shell
