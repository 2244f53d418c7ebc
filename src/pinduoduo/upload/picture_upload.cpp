/*
 * Prepares pictures for the picture store and builds the requests that move one there. A signature
 * is asked from the merchant host, then a multipart form carrying that signature and the picture
 * goes to the file host, whose answer gives the stored address. UploadPicture runs these steps one
 * picture at a time, and the transfer code's request set uses the same builders and readers.
 * PreparePicture shrinks and scales each picture by kind before it is stored.
 */
#include "pinduoduo/upload/picture_upload.h"

#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "web/endpoints.h"
#include "web/http_object_fetch.h"
#include "web/param_list.h"
#include "web/text_helpers.h"

#include <algorithm>

namespace qorvalin::pinduoduo {
namespace {

// PictureFormBody puts the signature in place of [sign], and the picture bytes follow this head
// directly.
constexpr std::string_view kFormHead =
    "------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\n"
    "Content-Disposition: form-data; name=\"upload_sign\"\r\n\r\n"
    "[sign]\r\n"
    "------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\n"
    "Content-Disposition: form-data; name=\"image\"; filename=\"1.jpg\"\r\n"
    "Content-Type: image/jpeg\r\n\r\n";
// The line break ending the picture part is added by PictureFormBody, not by this tail.
constexpr std::string_view kFormTail =
    "------WebKitFormBoundaryiH6WYzuCXTJpGviZ\r\n"
    "Content-Disposition: form-data; name=\"forbid_override\"\r\n\r\n"
    "false\r\n"
    "------WebKitFormBoundaryiH6WYzuCXTJpGviZ--";

// The re-encoded picture when it is above the file limit; unchanged when it
// cannot be decoded.
void ShrinkFile(std::string& picture) {
  // Only files over kPictureFileLimit are re-encoded, so a smaller picture keeps its exact bytes.
  if (picture.size() > kPictureFileLimit) platform::ReencodePicture(picture, picture);
}

// Scaled to width x height and re-encoded as JPEG; unchanged when scaling fails.
void ScaleInPlace(std::string& picture, int width, int height) {
  // An empty result means scaling failed, and the original bytes stay.
  std::string scaled = platform::ScalePictureToJpeg(picture, width, height);
  if (!scaled.empty()) picture = std::move(scaled);
}

}  // namespace

const platform::PictureProcessor* PictureProcessors::For(PictureKind kind) const {
  const platform::PictureProcessor* chosen = kind == PictureKind::Detail   ? detail.get()
                                             : kind == PictureKind::Colour ? colour.get()
                                                                           : main.get();
  // A processor that exists but is not Active counts as none, so PrepareForStore leaves the
  // picture unprocessed. Main's processor serves every kind other than Detail and Colour.
  return chosen != nullptr && chosen->Active() ? chosen : nullptr;
}

void PreparePicture(std::string& picture, PictureKind kind) {
  ShrinkFile(picture);
  platform::PictureSize size = platform::MeasurePicture(picture);
  const int w = size.width;
  const int h = size.height;
  switch (kind) {
    case PictureKind::Detail:
      // The width is clamped into the detail range and the height is capped, so a picture inside
      // both bounds keeps its bytes.
      if (w < kMinDetailWidth || w > kMaxDetailWidth || h > kMaxDetailHeight)
        ScaleInPlace(picture, std::clamp(w, kMinDetailWidth, kMaxDetailWidth), std::min(h, kMaxDetailHeight));
      break;
    case PictureKind::Main:
    case PictureKind::Colour: {
      int side = w;
      // A width below kMinSquareSide becomes kMinSquareSide, unless the height already equals it.
      // In that case the side is one more, so the check below always scales such a picture.
      if (side < kMinSquareSide) side = (h == kMinSquareSide) ? kMinSquareSide + 1 : kMinSquareSide;
      // A picture that is already square and at least kMinSquareSide wide is left unscaled.
      // Otherwise it is scaled to a square and re-encoded as JPEG, which is why the file limit is
      // applied again.
      if (h != side) ScaleInPlace(picture, side, side);
      ShrinkFile(picture);
      break;
    }
    default:
      break;
  }
}

std::string PictureFormBody(std::string_view signature, std::string_view picture) {
  std::string head = platform::ReplaceAll(kFormHead, "[sign]", signature);
  std::string body;
  // The reserved size is exact: the head, the picture, 2 bytes for the CRLF, then the tail.
  body.reserve(head.size() + picture.size() + 2 + kFormTail.size());
  body += head;
  body += picture;
  body += "\r\n";
  body += kFormTail;
  return body;
}

std::string PictureStoreHeaders() {
  web::ParamList lines;
  // The boundary named here must be the one that separates the parts of PictureFormBody.
  lines.add("Content-Type", "multipart/form-data; boundary=" + std::string(kFormBoundary));
  lines.add("Origin", "https://" + web::GetEndpoints().pinduoduo_merchant_host);
  lines.add("Sec-Fetch-Mode", "cors");
  lines.add("User-Agent", kBrowserUserAgent);
  return lines.to_header_text();
}

std::string SignatureAddress() {
  return "https://" + web::GetEndpoints().pinduoduo_merchant_host + "/galerie/business/get_signature";
}

// The cookie is only sent here. Callers fold the answer's cookie in themselves.
web::HttpObjectFetchOptions SignatureRequest(const std::string& cookie, std::stop_token stop) {
  return {.method = web::HttpMethod::Post,
          .post_text = R"({"bucket_tag":"pdd_goods"})",
          .cookie = cookie,
          .headers = "content-type: application/json; charset=utf-8\r\nuser-agent: " + std::string(kBrowserUserAgent),
          .stop = stop};
}

std::string SignatureOf(std::string_view answer) { return platform::TextBetween(answer, "signature\":\"", "\""); }

std::string RequestUploadSignature(std::string& cookie, std::stop_token stop) {
  auto result = web::HttpObjectFetch(SignatureAddress(), SignatureRequest(cookie, stop));
  // The whole cookie is replaced by the one the answer returns, when it returns one.
  if (result.cookie) cookie = *result.cookie;
  return SignatureOf(result.body);
}

// A picture of up to a megabyte goes up on the seller's upload line, which may be
// slow; the request layer's default whole-call limit is meant for small answers.
constexpr int kStorePictureTimeoutSeconds = 120;

std::string PictureStoreAddress() { return "https://" + web::GetEndpoints().pinduoduo_file_host + "/v3/store_image"; }

// This request carries no cookie; the signature goes inside the form.
web::HttpObjectFetchOptions StoreRequest(std::string_view signature, std::string_view picture, std::stop_token stop) {
  return {.method = web::HttpMethod::Post,
          .headers = PictureStoreHeaders(),
          .post_bytes = PictureFormBody(signature, picture),
          .timeout_seconds = kStorePictureTimeoutSeconds,
          .stop = stop};
}

std::string StoredAddressOf(std::string_view answer) {
  // Unicode escapes are undone before the url is cut out.
  return platform::TextBetween(web::UnescapeUnicode(answer), "{\"url\":\"", "\"");
}

std::string StorePicture(std::string_view signature, std::string_view picture, std::stop_token stop) {
  return StoredAddressOf(web::HttpObjectFetch(PictureStoreAddress(), StoreRequest(signature, picture, stop)).body);
}

std::string UploadPicture(std::string& picture, std::string& cookie, PictureKind kind, std::stop_token stop) {
  // A fresh signature for every picture, asked before any picture work.
  std::string signature = RequestUploadSignature(cookie, stop);
  PreparePicture(picture, kind);
  // A stop seen after preparation sends nothing to the store and gives an empty address, the same
  // as a failed picture.
  if (stop.stop_requested()) return {};
  return StorePicture(signature, picture, stop);
}

}  // namespace qorvalin::pinduoduo
