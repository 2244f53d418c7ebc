#pragma once

#include <string_view>

// The User-Agent lines the session requests send, each as the whole extra
// header text of its request.
namespace qorvalin::sessions {

inline constexpr std::string_view kDesktopUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.87 Safari/537.36";

inline constexpr std::string_view kMobileUserAgent =
    "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 (KHTML, like Gecko) "
    "Version/11.0 Mobile/15A372 Safari/604.1";

}  // namespace qorvalin::sessions
