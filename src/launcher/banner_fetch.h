#pragma once

#include <stop_token>
#include <string>

#include "launcher/edition.h"

namespace qorvalin::launcher {

// The body of a plain GET of the banner address (HttpFetch); "" on any failure.
std::string FetchBannerPicture(const std::string& address, std::stop_token stop);

// The maker's addresses from the endpoint table.
MakerAddresses MakerAddressesFromEndpoints();

}  // namespace qorvalin::launcher
