/*
 * Checks how a program's file version picks its edition, addresses and contact text, how a record
 * table is searched, and how the version is found behind a marker in a program's bytes. EditionFor
 * maps each version to edition 1 or 2, and VersionRecordOf and ContactTextOf read records out of a
 * table whose built-in copy is stored scrambled.
 */
#include "launcher/edition.h"

#include <gtest/gtest.h>

#include "appfiles/scrambler_keys.h"
#include "appfiles/text_scrambler.h"
#include "launcher/file_version.h"
#include "launcher/record_table.h"

namespace qorvalin::launcher {
namespace {

// Local addresses only; maker_site ends with a slash and ad_site does not, yet the banner
// addresses below each get exactly one slash.
const MakerAddresses kAddresses{
    .maker_site = "https://127.0.0.1:8443/",
    .ad_site = "https://127.0.0.1:8444",
    .ad_link = "https://127.0.0.1:8444/share",
    .icon_address_1 = "https://127.0.0.1/icon1.png",
    .icon_address_2 = "https://127.0.0.1/icon2.png",
    .group_link = "https://127.0.0.1/group",
    .help_address = "https://127.0.0.1/help",
};

TEST(EditionFor, FollowsTheEditionTable) {
  const struct {
    const char* version;
    int edition;
  } cases[] = {{"1.1.1.1", 1}, {"1.1.0.1", 2}, {"3.0.0.1", 2}, {"3.0.0.2", 2}, {"9.9.9.9", 2}, {"", 2}};
  for (const auto& c : cases) {
    const EditionInfo e = EditionFor(c.version, kAddresses);
    EXPECT_EQ(e.edition, c.edition) << c.version;
    if (c.edition == 1) {
      EXPECT_EQ(e.product_name, "Qorvalin");
      EXPECT_EQ(e.icon_address, kAddresses.icon_address_1);
      EXPECT_EQ(e.group_link, kAddresses.group_link);
      EXPECT_TRUE(e.show_group_and_marker);
      EXPECT_EQ(e.ad.link, kAddresses.ad_link);
      EXPECT_EQ(e.ad.picture_address, "https://127.0.0.1:8444/guanggao1.jpg");
    } else {
      EXPECT_EQ(e.product_name, "Calvinor");
      EXPECT_EQ(e.icon_address, kAddresses.icon_address_2);
      EXPECT_EQ(e.group_link, "");
      EXPECT_FALSE(e.show_group_and_marker);
      EXPECT_EQ(e.ad.link, "");
      EXPECT_EQ(e.ad.picture_address, "https://127.0.0.1:8443/guanggao1.png");
    }
    // EditionFor only names the banner address and never loads a picture.
    EXPECT_TRUE(e.ad.picture.empty());
  }
}

TEST(EditionFor, EveryKnownVersionHasARecordWithAContactLine) {
  for (const char* v : {"1.1.1.1", "1.1.0.1", "3.0.0.1", "3.0.0.2"}) {
    const EditionInfo e = EditionFor(v, kAddresses);
    EXPECT_NE(e.version_record, "") << v;
    EXPECT_NE(e.contact_text, "") << v;
    // Records are cut before their end marker.
    EXPECT_EQ(e.version_record.find("|end"), std::string::npos);
  }
  const EditionInfo unknown = EditionFor("9.9.9.9", kAddresses);
  EXPECT_EQ(unknown.version_record, "");
  EXPECT_EQ(unknown.contact_text, "");
}

TEST(EditionFor, EmptyEndpointsGiveNoBannerAddress) {
  // With no endpoints there is no site to name a banner on, so no address is built.
  EXPECT_EQ(EditionFor("1.1.1.1", {}).ad.picture_address, "");
  EXPECT_EQ(EditionFor("1.1.0.1", {}).ad.picture_address, "");
}

TEST(RecordTable, RecordsAndContactLinesByMarker) {
  const std::string table = "|bbh|1.0|66|tel|甲|66|end|bbh|2.0|66|name|乙|end|bbh|2.0.1|66|tel|丙|66|end";
  // The record of 1.0 is the text after |bbh|1.0|66 up to the next |end.
  EXPECT_EQ(VersionRecordOf(table, "1.0"), "|tel|甲|66");
  EXPECT_EQ(VersionRecordOf(table, "2.0"), "|name|乙");
  EXPECT_EQ(ContactTextOf(VersionRecordOf(table, "2.0")), "");  // no |tel| line
  // The contact text is what follows |tel| up to the next bar: 丙 here.
  EXPECT_EQ(ContactTextOf(VersionRecordOf(table, "2.0.1")), "丙");
  // Versions match whole, so 2 does not pick the record of 2.0.
  EXPECT_EQ(VersionRecordOf(table, "2"), "");
  EXPECT_EQ(VersionRecordOf(table, ""), "");
  // The built-in table is stored scrambled with the state key.
  EXPECT_NE(appfiles::Unscramble(RecordTable, appfiles::StateKey), "");
  EXPECT_EQ(RecordTable.find("|bbh|"), std::string_view::npos);
}

TEST(FileVersion, FoundBehindItsMarker) {
  const std::string marker = std::string(kFileVersionMarkerHead) + std::string(kFileVersionMarkerTail);
  // The version runs from the marker to a NUL or the end of the bytes and must be exactly four
  // dot-separated numbers; the marker's head alone does not count.
  const struct {
    std::string bytes;
    const char* version;
  } cases[] = {
      {std::string("\x7f" "ELF...") + marker + "1.1.0.1" + std::string(20, '\0') + "tail", "1.1.0.1"},
      {marker + "1.1.1.1", "1.1.1.1"},
      {marker + "10.20.30.40" + std::string(1, '\0') + "9", "10.20.30.40"},
      {marker + "1.1.1" + std::string(4, '\0'), ""},
      {marker + "1.1..1", ""},
      {marker + "1.1.1.1.1", ""},
      {marker + "1.1.1.x", ""},
      {marker + "", ""},
      {"no marker 1.1.1.1", ""},
      {std::string(kFileVersionMarkerHead) + "1.1.1.1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFileVersion(c.bytes), c.version) << c.bytes;
  // A file that cannot be read gives an empty version.
  EXPECT_EQ(ReadFileVersion("/nonexistent/program"), "");
}

}  // namespace
}  // namespace qorvalin::launcher
