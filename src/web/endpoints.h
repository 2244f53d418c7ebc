#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Every host and address the program talks to, by role. Marketplace roles
// default to the real marketplace hosts; the maker's roles default to empty,
// which keeps their features quiet. The ini file named by QORVALIN_ENDPOINTS
// overrides any role and may name an extra trusted CA file:
//
//   [endpoints]
//   pinduoduo_merchant_host = 127.0.0.1:8443
//   maker_site              = https://127.0.0.1:8443   ; comment
//   [tls]
//   ca_file                 = /tmp/test-ca.pem
namespace qorvalin::web {

struct Endpoints {
  // Marketplace hosts: host or host:port; each request fixes its own scheme.
  std::string taobao_item_manager_host = "item.manage.taobao.com";
  std::string taobao_member_host = "member1.taobao.com";
  std::string alibaba_trade_host = "trade.1688.com";
  std::string alibaba_widget_host = "widget.1688.com";
  std::string weidian_main_host = "weidian.com";
  std::string weidian_api_host = "thor.weidian.com";
  std::string weidian_seller_host = "d.weidian.com";
  std::string pinduoduo_merchant_host = "mms.pinduoduo.com";
  std::string pinduoduo_file_host = "file.pinduoduo.com";
  std::string pinduoduo_mobile_host = "mobile.yangkeduo.com";
  std::string upload_service_host;  // the maker's upload service; empty = off
  std::string netdisk_host;         // empty = off

  // Registrable domains that recognise a product address.
  std::string taobao_domain = "taobao.com";
  std::string tmall_domain = "tmall.com";
  std::string alibaba_domain = "1688.com";
  std::string pinduoduo_mobile_domain = "yangkeduo.com";
  std::string weidian_domain = "weidian.com";

  // Merchant back-office paths of the store actions whose addresses are not
  // settled: kept here so that they can be corrected without a rebuild. They
  // go to pinduoduo_merchant_host in the on-sale request's form.
  std::string pinduoduo_off_sale_path = "/vodka/v2/mms/batchOffSale";
  std::string pinduoduo_delete_path = "/vodka/v2/mms/batchDelete";

  // The maker's endpoints: scheme://host[:port] bases or whole addresses.
  std::string maker_site;              // version file at /bbh.txt, edition-2 banner at /guanggao1.png
  std::string ad_site;                 // edition-1 banner at /guanggao1.jpg
  std::string ad_link;                 // edition-1 banner link
  std::string icon_address_1;
  std::string icon_address_2;
  std::string group_link;
  std::string help_address;
  std::string component_list_address;

  // Extra trusted CA file (PEM), added to the system store; empty = none.
  std::string ca_file;
};

// The key names of the [endpoints] section, in file order.
const std::vector<std::string_view>& EndpointKeys();

// The field of a role by its key name; nullptr for an unknown key.
std::string* EndpointField(Endpoints& endpoints, std::string_view key);
const std::string* EndpointField(const Endpoints& endpoints, std::string_view key);

// The defaults with the overrides of the ini file applied. A missing or
// unreadable file gives the defaults; unknown keys and sections are ignored.
Endpoints LoadEndpoints(const std::filesystem::path& ini_file);

// The defaults with the overrides of the ini text applied.
Endpoints ParseEndpoints(std::string_view ini_text);

// The table in force: loaded once from QORVALIN_ENDPOINTS (defaults when the
// variable is unset). The reference stays valid for the life of the process.
const Endpoints& GetEndpoints();

// Reads QORVALIN_ENDPOINTS again (tests and the sandbox change it); later
// GetEndpoints calls see the new table.
void ReloadEndpoints();

}  // namespace qorvalin::web
