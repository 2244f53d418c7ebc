/*
 * Checks the endpoint table: its built-in defaults, EndpointField's lookup of a field by key name,
 * how ParseEndpoints reads INI text and how LoadEndpoints resolves a file. The last two tests use
 * the process-wide table from GetEndpoints, which ReloadEndpoints rebuilds from the file named by
 * QORVALIN_ENDPOINTS. Those tests expect that table to point at the shared sandbox. The reload
 * test sets the variable back to the sandbox's file before it ends, so tests that run after it
 * still reach the sandbox.
 */
#include "web/endpoints.h"

#include "platform/file_io.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qorvalin::web {
namespace {

TEST(EndpointsTest, DefaultsAreTheMarketplaceHostsAndTheMakerIsOff) {
  Endpoints defaults;
  EXPECT_EQ(defaults.pinduoduo_merchant_host, "mms.pinduoduo.com");
  EXPECT_EQ(defaults.pinduoduo_file_host, "file.pinduoduo.com");
  EXPECT_EQ(defaults.weidian_api_host, "thor.weidian.com");
  EXPECT_EQ(defaults.taobao_domain, "taobao.com");
  for (const char* maker_key : {"upload_service_host", "netdisk_host", "maker_site", "ad_site", "ad_link",
                                "icon_address_1", "icon_address_2", "group_link", "help_address",
                                "component_list_address"}) {
    SCOPED_TRACE(maker_key);
    // Returns a pointer to the named field of the given struct, or nullptr for a key it does not
    // know, as the last check shows.
    const std::string* value = EndpointField(defaults, maker_key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "");
  }
  EXPECT_EQ(defaults.ca_file, "");
  // 27 keys in all; the sandbox test below dereferences the field of each one without a check.
  EXPECT_EQ(EndpointKeys().size(), 27u);
  EXPECT_EQ(EndpointField(defaults, "no_such_role"), nullptr);
}

TEST(EndpointsTest, IniOverridesWithCommentsAndForeignLines) {
  // A leading byte-order mark, CR LF or LF line ends, and any case in section and key names are
  // accepted. A ; after blanks starts a comment, while a ; inside a value stays. Keys count only
  // in the endpoints section and ca_file only in tls; unknown keys and lines without = are
  // skipped.
  Endpoints e = ParseEndpoints(
      "\xEF\xBB\xBF; written by another tool\r\n"
      "[Endpoints]\r\n"
      "Pinduoduo_Merchant_Host = 127.0.0.1:8443\r\n"
      "maker_site               =      ; version file at /bbh.txt\r\n"
      "ad_link = https://127.0.0.1:8443/go?a=1;b=2   ; the query keeps its ;\r\n"
      "unknown_role = x\r\n"
      "no equals sign here\r\n"
      "[other]\r\n"
      "taobao_domain = elsewhere.example\r\n"
      "ca_file = /not/this/one.pem\r\n"
      "[tls]\n"
      "ca_file = /etc/qv/ca.pem\n");
  EXPECT_EQ(e.pinduoduo_merchant_host, "127.0.0.1:8443");
  EXPECT_EQ(e.maker_site, "");
  EXPECT_EQ(e.ad_link, "https://127.0.0.1:8443/go?a=1;b=2");
  // Ignored because it stands under [other] rather than the endpoints section.
  EXPECT_EQ(e.taobao_domain, "taobao.com");
  EXPECT_EQ(e.ca_file, "/etc/qv/ca.pem");
  EXPECT_EQ(e.pinduoduo_file_host, "file.pinduoduo.com");
}

TEST(EndpointsTest, FileRelativeCaAndMissingFile) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv-endpoints-test";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(platform::WriteWholeFile(folder / "e.ini", "[endpoints]\nnetdisk_host = 127.0.0.1:9\n[tls]\nca_file = ca.pem\n"));
  Endpoints e = LoadEndpoints(folder / "e.ini");
  EXPECT_EQ(e.netdisk_host, "127.0.0.1:9");
  // A relative ca_file is resolved against the folder of the INI file.
  EXPECT_EQ(e.ca_file, (folder / "ca.pem").string());

  // A file that does not exist gives the defaults rather than an error.
  Endpoints missing = LoadEndpoints(folder / "absent.ini");
  EXPECT_EQ(missing.pinduoduo_merchant_host, "mms.pinduoduo.com");
  std::filesystem::remove_all(folder);
}

TEST(EndpointsTest, SandboxFilePointsEveryRoleAtTheSandbox) {
  testing::Sandbox& sandbox = testing::Sandbox::Shared();
  const Endpoints& live = GetEndpoints();
  const std::string base = "https://" + sandbox.HostPort();
  for (std::string_view key : EndpointKeys()) {
    SCOPED_TRACE(key);
    const std::string& value = *EndpointField(live, key);
    // Hosts carry the sandbox host and port, domains and paths keep their defaults, and every
    // other key is a full https address on the sandbox.
    if (key.ends_with("_host")) {
      EXPECT_EQ(value, sandbox.HostPort());
    } else if (key.ends_with("_domain") || key.ends_with("_path")) {
      EXPECT_EQ(value, *EndpointField(Endpoints{}, key));
    } else {
      // rfind with position 0 is a starts-with test.
      EXPECT_EQ(value.rfind(base, 0), 0u) << value;
    }
  }
  EXPECT_EQ(live.ca_file, sandbox.ca_file().string());
}

TEST(EndpointsTest, ReloadFollowsTheEnvironmentAndOldReferencesStayValid) {
  testing::Sandbox& sandbox = testing::Sandbox::Shared();
  const Endpoints& before = GetEndpoints();
  std::filesystem::path other = sandbox.folder() / "other-endpoints.ini";
  ASSERT_TRUE(sandbox.WriteEndpointsFile(other, {{"maker_site", "https://127.0.0.1:1"}}));

  setenv("QORVALIN_ENDPOINTS", other.c_str(), 1);
  ReloadEndpoints();
  EXPECT_EQ(GetEndpoints().maker_site, "https://127.0.0.1:1");
  // The reference taken before the reload still shows the old table's value.
  EXPECT_EQ(before.maker_site, "https://" + sandbox.HostPort());  // still readable

  unsetenv("QORVALIN_ENDPOINTS");
  ReloadEndpoints();
  // With the variable unset, the defaults come back: empty maker keys and the built-in hosts.
  EXPECT_EQ(GetEndpoints().maker_site, "");
  EXPECT_EQ(GetEndpoints().pinduoduo_merchant_host, "mms.pinduoduo.com");

  // Back to the sandbox for the tests that follow.
  setenv("QORVALIN_ENDPOINTS", sandbox.endpoints_file().c_str(), 1);
  ReloadEndpoints();
  EXPECT_EQ(GetEndpoints().pinduoduo_merchant_host, sandbox.HostPort());
}

}  // namespace
}  // namespace qorvalin::web
