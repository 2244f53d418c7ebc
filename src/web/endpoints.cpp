/*
 * Keeps the process-wide table of service hosts and addresses, read from the ini file named by the
 * QORVALIN_ENDPOINTS environment variable. Roles maps each ini key to an Endpoints member, and
 * both the key list and the field lookup go through it. ParseEndpoints reads the [endpoints] and
 * [tls] sections, and LoadEndpoints reads the file and resolves a relative CA path. GetEndpoints
 * loads the table once, on first use, and ReloadEndpoints swaps in a fresh one. Old tables are
 * kept, so references stay valid.
 */
#include "web/endpoints.h"

#include "platform/ascii_text.h"
#include "platform/file_io.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qorvalin::web {
namespace {

// Pairs an ini key with a pointer to the Endpoints member it fills.
struct Role {
  std::string_view key;
  std::string Endpoints::*field;
};

// File order of design's ini; one entry per role.
const std::vector<Role>& Roles() {
  // Built once on first use; function-local static initialisation is thread-safe.
  static const std::vector<Role> roles = {
      {"taobao_item_manager_host", &Endpoints::taobao_item_manager_host},
      {"taobao_member_host", &Endpoints::taobao_member_host},
      {"alibaba_trade_host", &Endpoints::alibaba_trade_host},
      {"alibaba_widget_host", &Endpoints::alibaba_widget_host},
      {"weidian_main_host", &Endpoints::weidian_main_host},
      {"weidian_api_host", &Endpoints::weidian_api_host},
      {"weidian_seller_host", &Endpoints::weidian_seller_host},
      {"pinduoduo_merchant_host", &Endpoints::pinduoduo_merchant_host},
      {"pinduoduo_file_host", &Endpoints::pinduoduo_file_host},
      {"pinduoduo_mobile_host", &Endpoints::pinduoduo_mobile_host},
      {"upload_service_host", &Endpoints::upload_service_host},
      {"netdisk_host", &Endpoints::netdisk_host},
      {"taobao_domain", &Endpoints::taobao_domain},
      {"tmall_domain", &Endpoints::tmall_domain},
      {"alibaba_domain", &Endpoints::alibaba_domain},
      {"pinduoduo_mobile_domain", &Endpoints::pinduoduo_mobile_domain},
      {"weidian_domain", &Endpoints::weidian_domain},
      {"pinduoduo_off_sale_path", &Endpoints::pinduoduo_off_sale_path},
      {"pinduoduo_delete_path", &Endpoints::pinduoduo_delete_path},
      {"maker_site", &Endpoints::maker_site},
      {"ad_site", &Endpoints::ad_site},
      {"ad_link", &Endpoints::ad_link},
      {"icon_address_1", &Endpoints::icon_address_1},
      {"icon_address_2", &Endpoints::icon_address_2},
      {"group_link", &Endpoints::group_link},
      {"help_address", &Endpoints::help_address},
      {"component_list_address", &Endpoints::component_list_address},
  };
  return roles;
}

// Example: "  a.b \r" becomes "a.b"; a line of blanks only gives an empty view.
std::string_view TrimIni(std::string_view text) {
  const std::string_view blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// A ";" that starts the value or follows a blank opens a comment; one inside
// a value (an address with a query) does not.
std::string_view StripComment(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
      return value.substr(0, i);
    }
  }
  return value;
}

// Guards g_tables, the first load and each reload; once a table is loaded, readers take g_current
// without it.
std::mutex g_mutex;
// Every table ever loaded stays alive so that references handed out by
// GetEndpoints never dangle after a reload.
std::vector<std::unique_ptr<const Endpoints>> g_tables;
// The table GetEndpoints hands out; null until the first call loads one.
std::atomic<const Endpoints*> g_current{nullptr};

// Appends to g_tables, so callers hold g_mutex. Without the variable, or with an empty one, the
// table stays default-constructed, as it does for an unreadable file.
const Endpoints* LoadFromEnvironment() {
  auto table = std::make_unique<Endpoints>();
  if (const char* path = std::getenv("QORVALIN_ENDPOINTS"); path != nullptr && *path != '\0') {
    *table = LoadEndpoints(platform::ToPath(path));
  }
  const Endpoints* raw = table.get();
  g_tables.push_back(std::move(table));
  return raw;
}

}  // namespace

// Taken from Roles, so the keys keep the file order.
const std::vector<std::string_view>& EndpointKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    for (const Role& role : Roles()) out.push_back(role.key);
    return out;
  }();
  return keys;
}

// A linear search; an unknown key gives nullptr, which is how ParseEndpoints ignores keys it does
// not know.
std::string* EndpointField(Endpoints& endpoints, std::string_view key) {
  for (const Role& role : Roles()) {
    if (role.key == key) return &(endpoints.*role.field);
  }
  return nullptr;
}

const std::string* EndpointField(const Endpoints& endpoints, std::string_view key) {
  // The cast only shares the lookup; the pointer returned is const again.
  return EndpointField(const_cast<Endpoints&>(endpoints), key);
}

// The file is UTF-8 (host names and addresses) and carries inline "; ..."
// comments after values, so it is read here rather than with the GBK profile
// reader, which keeps such comments as part of the value.
Endpoints ParseEndpoints(std::string_view ini_text) {
  Endpoints table;
  // Drops a UTF-8 byte order mark so the first line is recognised.
  if (ini_text.substr(0, 3) == "\xEF\xBB\xBF") ini_text.remove_prefix(3);
  std::string section;
  while (!ini_text.empty()) {
    std::size_t end = ini_text.find('\n');
    std::string_view line = TrimIni(ini_text.substr(0, end));
    // A last line without a newline takes the rest of the text.
    ini_text.remove_prefix(end == std::string_view::npos ? ini_text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      // A header without ']' takes the rest of the line; section names are lower-cased, so
      // [Endpoints] also matches.
      section = platform::LowerAscii(TrimIni(line.substr(1, close == std::string_view::npos ? line.size() : close - 1)));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Keys are lower-cased too; a later line with the same key overwrites an earlier one.
    std::string key = platform::LowerAscii(TrimIni(line.substr(0, eq)));
    std::string value(TrimIni(StripComment(line.substr(eq + 1))));
    // Keys before any section header or in other sections are ignored.
    if (section == "endpoints") {
      if (std::string* field = EndpointField(table, key)) *field = value;
    } else if (section == "tls" && key == "ca_file") {
      table.ca_file = value;
    }
  }
  return table;
}

Endpoints LoadEndpoints(const std::filesystem::path& ini_file) {
  std::optional<std::string> text = platform::ReadWholeFile(ini_file);
  if (!text) return Endpoints{};
  Endpoints table = ParseEndpoints(*text);
  // A relative CA file is read from the ini file's own folder.
  if (!table.ca_file.empty()) {
    std::filesystem::path ca = platform::ToPath(table.ca_file);
    // Example: ca_file = certs/ca.pem in conf/endpoints.ini becomes conf/certs/ca.pem.
    if (ca.is_relative()) table.ca_file = (ini_file.parent_path() / ca).string();
  }
  return table;
}

const Endpoints& GetEndpoints() {
  // After the first load, callers read the pointer without locking.
  const Endpoints* current = g_current.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::lock_guard lock(g_mutex);
  // Checks again under the lock, so two first callers load the table only once.
  current = g_current.load(std::memory_order_acquire);
  if (current == nullptr) {
    current = LoadFromEnvironment();
    g_current.store(current, std::memory_order_release);
  }
  return *current;
}

void ReloadEndpoints() {
  std::lock_guard lock(g_mutex);
  // Re-reads the environment and the file each time; threads holding the old table keep a valid
  // reference because g_tables still owns it.
  g_current.store(LoadFromEnvironment(), std::memory_order_release);
}

}  // namespace qorvalin::web
