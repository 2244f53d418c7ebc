#include "launcher/banner_fetch.h"

#include "web/endpoints.h"
#include "web/http_fetch.h"

namespace qorvalin::launcher {

std::string FetchBannerPicture(const std::string& address, std::stop_token stop) {
  if (address.empty()) return {};
  // A plain GET with the defaults; the stop token ends it when the window goes.
  // A picture may be as large as one read from a local file, and no larger.
  return web::HttpFetch(address, {.stop = stop, .max_body_bytes = web::kPictureBodyLimit}).body;
}

MakerAddresses MakerAddressesFromEndpoints() {
  const web::Endpoints& e = web::GetEndpoints();
  return MakerAddresses{
      .maker_site = e.maker_site,
      .ad_site = e.ad_site,
      .ad_link = e.ad_link,
      .icon_address_1 = e.icon_address_1,
      .icon_address_2 = e.icon_address_2,
      .group_link = e.group_link,
      .help_address = e.help_address,
  };
}

}  // namespace qorvalin::launcher
