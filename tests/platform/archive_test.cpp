/*
 * Tests ExtractArchive and ListedUnpackedSize on ZIP files that are either built in memory by
 * MakeZip or made by running 7za. Each case unpacks into a non-ASCII folder inside a temporary
 * directory owned by the fixture. MakeZip writes each entry as a stored local header plus data,
 * collects the matching central directory records, and appends the end record. That lets tests
 * plant escaping names, symlinks, chosen Unix modes, ZIP64 size claims and low entry counts. Two
 * tests run 7za through the shell, so it must be on the PATH.
 */
#include "platform/archive.h"

#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace qorvalin::platform {
namespace {

namespace fs = std::filesystem;

// A ZIP of stored (uncompressed) entries written byte by byte, so a test can
// put in names and links that no archiver would make.
struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // data is the link target
  std::uint32_t mode = 0100644u;  // the Unix mode the archive stores (links: 0120777)
  std::uint64_t claimed_size = 0;  // when set, the directory claims this size (ZIP64)
};

// Reflected CRC-32 as ZIP uses it, computed bit by bit: start all-ones, finish inverted.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all-ones only when the low bit is set, so the polynomial is XORed in
    // without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Little-endian, as every ZIP field is stored.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Only 32-bit offsets and 16-bit counts are written, so archives built here must stay small. The
// end record is always exactly 22 bytes.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    // The local header's offset is remembered so the central record can point back to it.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    // Stored entries (method 0): compressed and uncompressed sizes are both the data length.
    Put32(out, 0x04034b50); Put16(out, 10); Put16(out, 0); Put16(out, 0); Put16(out, 0); Put16(out, 0x21);
    Put32(out, crc); Put32(out, size); Put32(out, size);
    Put16(out, static_cast<std::uint32_t>(e.name.size())); Put16(out, 0);
    out += e.name;
    out += e.data;
    // A symlink always gets the link mode, whatever e.mode holds.
    const std::uint32_t mode = e.symlink ? 0120777u : e.mode;
    const bool wide = e.claimed_size != 0;
    // The high byte 3 of version-made-by marks a Unix host, which is what makes readers take mode
    // << 16 in the external attributes as a Unix mode.
    Put32(central, 0x02014b50); Put16(central, (3u << 8) | 20u); Put16(central, wide ? 45 : 10); Put16(central, 0);
    Put16(central, 0); Put16(central, 0); Put16(central, 0x21);
    // 0xFFFFFFFF in the uncompressed size sends readers to the ZIP64 extra field added below; the
    // extra length 12 is its 4-byte header plus one 8-byte size.
    Put32(central, crc); Put32(central, size); Put32(central, wide ? 0xFFFFFFFFu : size);
    Put16(central, static_cast<std::uint32_t>(e.name.size())); Put16(central, wide ? 12 : 0); Put16(central, 0);
    Put16(central, 0); Put16(central, 0); Put32(central, mode << 16); Put32(central, offset);
    central += e.name;
    if (wide) {
      // Tag 0x0001 with 8 data bytes: the claimed 64-bit size, low word first.
      Put16(central, 0x0001); Put16(central, 8);
      Put32(central, static_cast<std::uint32_t>(e.claimed_size)); Put32(central, static_cast<std::uint32_t>(e.claimed_size >> 32));
    }
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50); Put16(out, 0); Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size())); Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size())); Put32(out, central_offset); Put16(out, 0);
  return out;
}

// Writes the file, making its folder first.
bool Put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  return WriteWholeFile(path, bytes);
}

// The QTemporaryDir member removes everything it holds when the fixture is destroyed.
class ExtractArchiveTest : public ::testing::Test {
 protected:
  fs::path root() const { return fs::path(dir_.path().toStdString()); }
  // A non-ASCII folder name, so every extraction goes through a path that is not plain ASCII.
  fs::path out() const { return root() / "软件配置"; }
  std::string Read(const fs::path& p) const { return ReadWholeFile(p).value_or("<missing>"); }
  fs::path Zip(const std::string& name, const std::vector<ZipEntry>& entries) const {
    fs::path p = root() / name;
    EXPECT_TRUE(WriteWholeFile(p, MakeZip(entries)));
    return p;
  }
  // Nothing of 7za's private folder is left behind.
  void ExpectNoStagingLeft() const {
    // rfind with position 0 is a starts-with test on each name directly in the output folder.
    for (const auto& e : fs::directory_iterator(out())) {
      EXPECT_EQ(e.path().filename().string().rfind(".qv-extract-", 0), std::string::npos) << e.path();
    }
  }
  QTemporaryDir dir_;
};

TEST_F(ExtractArchiveTest, OverwriteRuleDecidesAboutExistingFiles) {
  struct Case {
    bool overwrite;
    std::string expected_existing;
    int placed, kept;
  };
  // With overwrite, both files are placed. Without it, tool.exe keeps "old", so only the text file
  // is placed: placed 1, kept 1.
  for (const Case& c : {Case{true, "new", 2, 0}, Case{false, "old", 1, 1}}) {
    SCOPED_TRACE(c.overwrite);
    // Each case starts from an empty output folder, so the first case's results cannot leak into
    // the second.
    fs::remove_all(out());
    ASSERT_TRUE(Put(out() / "tool.exe", "old"));
    fs::path zip = Zip("tools.zip", {{"tool.exe", "new"}, {"插件/说明.txt", "中文"}});
    ExtractResult r = ExtractArchive(zip, out(), {.overwrite = c.overwrite});
    EXPECT_EQ(r.outcome, ExtractOutcome::Extracted);
    EXPECT_EQ(r.files_placed, c.placed);
    EXPECT_EQ(r.files_kept, c.kept);
    EXPECT_EQ(Read(out() / "tool.exe"), c.expected_existing);
    EXPECT_EQ(Read(out() / "插件" / "说明.txt"), "中文");
    ExpectNoStagingLeft();
  }
}

// 7za truncates every existing file to 0 bytes when a protected archive is
// opened with a wrong or no password; the staging folder keeps them whole.
TEST_F(ExtractArchiveTest, BrokenOrProtectedArchiveLeavesExistingFilesWhole) {
  fs::path src = root() / "src";
  ASSERT_TRUE(Put(src / "a.txt", "secret content"));
  fs::path protected_zip = root() / "p.zip";
  // A real protected archive, made by 7za itself.
  ASSERT_EQ(std::system(("cd '" + src.string() + "' && 7za a -tzip -pright '" + protected_zip.string() +
                         "' a.txt >/dev/null 2>&1").c_str()),
            0);
  // Twenty bytes end inside the 30-byte local header, so the archive cannot be read.
  std::string corrupt = MakeZip({{"a.txt", "x"}}).substr(0, 20);
  ASSERT_TRUE(WriteWholeFile(root() / "corrupt.zip", corrupt));

  struct Case {
    const char* label;
    fs::path archive;
    std::string password;
    ExtractOutcome outcome;
    std::string expected;
  };
  for (const Case& c : {Case{"no password", protected_zip, "", ExtractOutcome::Failed, "keep"},
                        Case{"wrong password", protected_zip, "wrong", ExtractOutcome::Failed, "keep"},
                        Case{"corrupt", root() / "corrupt.zip", "", ExtractOutcome::Failed, "keep"},
                        Case{"missing archive", root() / "none.zip", "", ExtractOutcome::Failed, "keep"},
                        Case{"right password", protected_zip, "right", ExtractOutcome::Extracted, "secret content"}}) {
    SCOPED_TRACE(c.label);
    // Rewritten on every pass so each case starts from "keep", whatever the case before it did.
    ASSERT_TRUE(Put(out() / "a.txt", "keep"));
    ExtractResult r = ExtractArchive(c.archive, out(), {.password = c.password});
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(Read(out() / "a.txt"), c.expected);
    ExpectNoStagingLeft();
  }
}

TEST_F(ExtractArchiveTest, NothingLandsOutsideTheOutputFolder) {
  fs::path outside = root() / "outside";
  fs::create_directories(outside);
  // Entries that climb out with "..", use an absolute path, and go through a symlink that points
  // outside, followed by one ordinary file.
  fs::path zip = Zip("evil.zip", {
                                     {"../escaped.txt", "x"},
                                     {"/abs-escaped.txt", "x"},
                                     {"link", outside.string(), true},
                                     {"link/through-link.txt", "x"},
                                     {"ok.txt", "fine"},
                                 });
  ExtractResult r = ExtractArchive(zip, out(), {});
  // Only requires that extraction ran: it may end as Extracted or Failed.
  EXPECT_NE(r.outcome, ExtractOutcome::NotStarted);
  EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/abs-escaped.txt"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::is_symlink(out() / "link"));
  ExpectNoStagingLeft();
}

TEST_F(ExtractArchiveTest, MissingSevenZipIsReportedAndChangesNothing) {
  fs::path zip = Zip("tools.zip", {{"tool.exe", "new"}});
  // An absolute path to a program that does not exist stands in for a missing 7za.
  ExtractResult r = ExtractArchive(zip, out(), {.seven_zip = root() / "no-such-7za"});
  EXPECT_EQ(r.outcome, ExtractOutcome::NotStarted);
  EXPECT_FALSE(fs::exists(out() / "tool.exe"));
  ExpectNoStagingLeft();
}

TEST_F(ExtractArchiveTest, OnlyNativeProgramsComeOutExecutable) {
  // Begins with the ELF magic, padded with zeros.
  const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');
  fs::path zip = Zip("tools.zip", {
                                      {"bin/tool", elf, false, 0100644u},
                                      {"run.sh", "#!/bin/sh\nexit 0\n", false, 0100600u},
                                      {"readme.txt", "text", false, 0100644u},
                                      // Modes an archive claims are not taken: no set-id, no execute for text.
                                      {"claims-exec.txt", "text", false, 0104777u},
                                  });
  ASSERT_EQ(ExtractArchive(zip, out(), {}).outcome, ExtractOutcome::Extracted);
  struct Case {
    const char* name;
    unsigned exec_bits;
  };
  for (const Case& c : {Case{"bin/tool", 0100u}, Case{"run.sh", 0100u}, Case{"readme.txt", 0u}, Case{"claims-exec.txt", 0u}}) {
    SCOPED_TRACE(c.name);
    // Masking with 0111 checks all three execute bits, so an executable file must have owner
    // execute only. 07000 covers set-user-id, set-group-id and sticky.
    const auto perms = static_cast<unsigned>(fs::status(out() / c.name).permissions());
    EXPECT_EQ(perms & 0111u, c.exec_bits);
    EXPECT_EQ(perms & 07000u, 0u);
  }
  // A program placed this way really starts.
  EXPECT_EQ(std::system(("'" + (out() / "run.sh").string() + "'").c_str()), 0);
}

TEST_F(ExtractArchiveTest, ArchivesListingTooMuchAreRefusedBeforeUnpacking) {
  // A real zip bomb: 300 MB of zeros (a sparse file, so it costs no disk)
  // packed by 7za into well under 1 MB.
  fs::path zeros = root() / "zeros.bin";
  { std::ofstream(zeros, std::ios::binary); }
  // Resizing an empty file leaves it sparse: 300 << 20 = 314572800 bytes.
  fs::resize_file(zeros, 300u << 20);
  fs::path bomb = root() / "bomb.zip";
  ASSERT_EQ(std::system(("7za a -tzip -mx=1 '" + bomb.string() + "' '" + zeros.string() + "' >/dev/null 2>&1").c_str()), 0);
  fs::remove(zeros);
  ASSERT_LT(fs::file_size(bomb), 2u << 20);
  // The size is read from the listing alone, without unpacking.
  EXPECT_EQ(ListedUnpackedSize(bomb), 300LL << 20);

  struct Case {
    const char* label;
    fs::path archive;
    ExtractOptions options;
  };
  const Case cases[] = {
      {"over 200 times its size", bomb, {}},
      {"over the whole limit", Zip("small.zip", {{"a.txt", std::string(1000, 'a')}}), {.max_unpacked_bytes = 999}},
      // A ZIP64 directory claiming 5 GB for one entry.
      {"ZIP64 claim", Zip("wide.zip", {{"huge.bin", "x", false, 0100644u, 5ULL << 30}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out());
    ExtractResult r = ExtractArchive(c.archive, out(), c.options);
    EXPECT_EQ(r.outcome, ExtractOutcome::Refused);
    // A refused archive may leave the folder absent or empty, but holding nothing.
    EXPECT_TRUE(!fs::exists(out()) || fs::is_empty(out()));
  }
  // Comes from the 64-bit ZIP64 field, 5 << 30 = 5368709120, not from the 0xFFFFFFFF placeholder.
  EXPECT_EQ(ListedUnpackedSize(root() / "wide.zip"), 5LL << 30);
  // An end record whose count lies low hides no entry.
  std::string two = MakeZip({{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}});
  // In MakeZip's 22-byte end record, offsets 8 and 10 are the low bytes of the two entry counts.
  // Setting them to 1 makes the record claim one entry where there are two.
  two[two.size() - 22 + 8] = 1;
  two[two.size() - 22 + 10] = 1;
  ASSERT_TRUE(WriteWholeFile(root() / "count.zip", two));
  // 1200 = 600 + 600: both entries are counted despite the claim of one.
  EXPECT_EQ(ListedUnpackedSize(root() / "count.zip"), 1200);
  // Under the limits the same small archive unpacks.
  EXPECT_EQ(ExtractArchive(root() / "small.zip", out(), {.max_unpacked_bytes = 1000}).outcome, ExtractOutcome::Extracted);
}

}  // namespace
}  // namespace qorvalin::platform
