#include "shell/banner_fetch.h"

namespace qorvalin::shell {

// The request operation is not in the tree yet: no banner is fetched and the
// banner stays blank, as it does when the maker's endpoints are empty.
std::string FetchBannerPicture(const std::string& /*address*/, std::stop_token /*stop*/) { return {}; }

MakerAddresses MakerAddressesFromEndpoints() { return {}; }

}  // namespace qorvalin::shell
