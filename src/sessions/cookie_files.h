#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The marketplace session files shared with the sibling tools and the login
// tool: one cookie text per file, GBK on disk, no line end, no header.
namespace qorvalin::sessions {

// The two working folders the session files live in.
struct SessionFolders {
  std::filesystem::path config_root;  // the keep-alive set
  std::filesystem::path data_folder;  // the login-check set, the exchange files, the login tool
  std::filesystem::path settings_folder = {};  // the store list; none: no store session is kept alive
};

enum class Marketplace { Taobao, Alibaba1688, Pinduoduo, Weidian };

// File names of each marketplace's cookie file (the same name in both folders).
std::string_view CookieFileName(Marketplace marketplace);

// Exchange files with the login tool, all in the data folder.
inline constexpr std::string_view kLoginCookieFile = "验证cookie.ini";   // to the tool
inline constexpr std::string_view kLoginAddressFile = "验证地址.ini";    // to the tool
inline constexpr std::string_view kLoginAnswerFile = "临时cookie.ini";   // from the tool
inline constexpr std::string_view kLoginToolFile = "gatekin.exe";

struct CookieFile {
  std::string text;         // UTF-8; "" when the file is absent or empty
  bool exists = false;      // the file could be read
  bool round_trips = true;  // every byte was a GBK character: writing `text` back loses nothing
};

// Reads a cookie (or exchange) file. A cookie text never holds a line break and
// a request header cannot carry one: trailing ones are dropped, inner ones read
// as the "; " separator. Bytes that form no GBK character read as "?" and clear
// `round_trips`.
CookieFile ReadCookieFile(const std::filesystem::path& path);

// The text of a cookie file; "" when absent.
std::string ReadCookieText(const std::filesystem::path& path);

// Writes the text whole as GBK without a line end, readable by the owner only.
// False when the write failed.
bool WriteCookieFile(const std::filesystem::path& path, std::string_view text);

// Path of a marketplace's cookie file in a folder.
std::filesystem::path CookieFilePath(const std::filesystem::path& folder, Marketplace marketplace);

// Path of a file in the data folder given by its (UTF-8) name.
std::filesystem::path DataFile(const SessionFolders& folders, std::string_view name);

}  // namespace qorvalin::sessions
