#pragma once

// The Pinduoduo listing endpoints of the sandbox:
//   POST /galerie/business/get_signature         upload signature (merchant back-office)
//   POST /v3/store_image                         picture-file store: decodes the picture
//                                                it receives and records size and format
//   GET  /vodka/v2/mms/search/categories/v2      category search by keyword
//   GET  /pictures/<name>                        picture hosting for source pictures
//   POST /upload/addGoodPddNew.php               the upload service (answers scripted)
// What they answer is set per test; ResetPinduoduoUpload (tests call it in
// their SetUp) brings back the defaults.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.h"

namespace qorvalin::testing {

// Answers of the upload service (its JSON forms).
inline constexpr std::string_view kUploadSuccess = R"({"goods_id":"900000001","error_msg":""})";
inline constexpr std::string_view kUploadSignatureFailed = R"({"error_code":10019,"error_msg":"签名验证失败"})";
inline constexpr std::string_view kUploadTooOften = R"({"error_code":70031,"error_msg":"调用过于频繁,请调整调用频率"})";
inline constexpr std::string_view kUploadRangeTooWide =
    R"({"error_code":10000,"error_msg":"商品规格中价格的范围过大,请修改后重试"})";
inline constexpr std::string_view kUploadNoAccessToken = R"({"error_msg":"公共参数错误:access_token"})";
inline constexpr std::string_view kUploadUnauthorised = R"({"error_msg":"access_token或client_id错误"})";
inline constexpr std::string_view kUploadExpired = R"({"error_code":10019,"error_msg":"access_token已过期"})";
// A created product whose answer also carries an error message.
inline constexpr std::string_view kUploadCreatedWithWarning =
    R"({"goods_id":"900000002","error_msg":"部分规格图片未通过审核"})";
// What a gateway in front of the service answers when the service is down.
inline constexpr std::string_view kUploadGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>"
    "\r\n</body>\r\n</html>\r\n";
// Not an answer: the service takes the request and never answers it, until
// ResetPinduoduoUpload (or ReleaseUploadHang) lets it go.
inline constexpr std::string_view kUploadHang = "<sandbox: hang>";
// Not an answer either, but the product was created: it is in the store's
// goods list at once, and the request is held like kUploadHang and then
// closed without an answer (a reply lost on its way back).
inline constexpr std::string_view kUploadAcceptedNoAnswer = "<sandbox: accepted, no answer>";

// The cookie the signature endpoint sets on every answer ("name=value").
inline constexpr std::string_view kSignatureCookie = "pdd_upload_seen=1";

// A picture the store received.
struct StoredPicture {
  std::string signature;     // the upload_sign field
  std::string format;        // as Qt recognises it ("jpeg", "png", ...), "" when undecodable
  int width = 0;
  int height = 0;
  std::size_t bytes = 0;     // size of the picture part
  std::string address;       // the address the store answered with ("" when it refused)
};

// Registers the endpoints above (called from InstallMarketplaceEndpoints).
void InstallPinduoduoUploadEndpoints(Sandbox& sandbox);

// Back to the defaults: signatures "sign-1", "sign-2", ...; the store takes
// every well-formed form with a signature; categories answer 8000/9000 ids
// (cat_id_4 empty); no pictures hosted; the upload service answers success.
// Every product the service accepts (an answer with "goods_id") is listed in
// the goods of the merchant whose store id the listing carries ("owner_id":
// 700002 is merchant 2, anything else merchant 1; sandbox_sessions.h) under
// the listing's title; kUploadSuccess gives each product a goods id of its
// own (900000001, ...).
void ResetPinduoduoUpload();

// Serves the bytes at /pictures/<name>; the address on the shared sandbox.
std::string HostPicture(const std::string& name, std::string bytes);

// The address of a hosted picture under the sandbox's other name
// ("localhost:port" for "127.0.0.1:port"): a picture host of its own, as the
// marketplaces' picture hosts are, so that connections can be counted per host.
std::string OnPictureHost(std::string_view address);

// The name a stored picture gets from its bytes while addresses go by content.
std::string StoredNameOf(std::string_view picture);

// The store names each picture by its content instead of by arrival
// ("/stored/<hash>.jpeg"), so that listings made with pictures sent in any
// order can be compared; ResetPinduoduoUpload switches it off.
void SetStoredAddressesByContent(bool on);

// Replaces the signature endpoint's body (garbage, no signature, ...).
void SetSignatureAnswer(std::string body);

// Replaces the store's answer for every picture (e.g. one without "url").
void SetStoreAnswer(std::string body);

// The category answer for a keyword (exact, decoded); "" sets it for every
// keyword that has none of its own.
void SetCategoryAnswer(const std::string& keyword, std::string body);

// Answers of the upload service, one per submission in order; after the
// last, `then` is repeated. kUploadHang holds that request unanswered.
void ScriptUploadAnswers(std::vector<std::string> answers, std::string then = std::string(kUploadSuccess));

// Ends every kUploadHang in progress (closing those requests without an answer).
void ReleaseUploadHang();

// What the endpoints received, oldest first.
std::vector<StoredPicture> StoredPictures();
std::vector<std::string> SubmittedListings();  // the decoded jsonBody of each submission
std::vector<std::string> CategoryKeywords();   // the decoded keyword of each search
int SignatureRequests();

// The listing JSON text's members "...price":"x" values, in order (for checks).
std::vector<std::string> PriceValues(std::string_view listing);

}  // namespace qorvalin::testing
