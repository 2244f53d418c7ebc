#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/picture_processing.h"
#include "web/http_object_fetch.h"

// Moving one picture into the Pinduoduo picture store: an upload signature
// from the merchant back-office, the picture brought within the size limits of
// its kind, a multipart form to the picture-file host, and the stored
// picture's address out of the answer.
namespace qorvalin::pinduoduo {

// What a picture is used for; decides its size rule. Any other value (reachable
// through static_cast) uploads the picture without a size rule.
enum class PictureKind : int {
  Main = 0,    // main pictures and the item picture: square
  Detail = 1,  // detail pictures: width 481..1200, height at most 1500
  Colour = 2,  // colour (specification) pictures: square
};

// The seller's picture processing a run applies before the size rules, one
// processor per kind (the item picture counts as a main picture). A kind
// without one passes its pictures on byte for byte. Processors are shared by
// the picture workers of a product: Process may be called from several
// threads at once.
struct PictureProcessors {
  std::shared_ptr<const platform::PictureProcessor> main, detail, colour;
  // The kind's processor when it changes anything, else nullptr.
  const platform::PictureProcessor* For(PictureKind kind) const;
};

// Above this many bytes a picture is re-encoded as JPEG.
inline constexpr std::size_t kPictureFileLimit = 1024000;
inline constexpr int kMinSquareSide = 481;
inline constexpr int kMinDetailWidth = 481;
inline constexpr int kMaxDetailWidth = 1200;
inline constexpr int kMaxDetailHeight = 1500;

inline constexpr std::string_view kFormBoundary = "----WebKitFormBoundaryiH6WYzuCXTJpGviZ";
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/69.0.3497.100 "
    "Safari/537.36";

// Applies the re-encode and size rules of the kind to the picture, in place:
// a picture above kPictureFileLimit is re-encoded first; a square kind is
// scaled to side x side (side = width, at least 481, 482 for a height of
// exactly 481) and re-encoded again when still above the limit; a detail
// picture outside its limits is scaled into them. A picture that cannot be
// decoded stays as it is.
void PreparePicture(std::string& picture, PictureKind kind);

// The multipart body of the store request, byte for byte: the signature part,
// the picture part (always "1.jpg", "image/jpeg", bytes unchanged), CR LF, the
// forbid_override part and the closing delimiter without a line end after it.
std::string PictureFormBody(std::string_view signature, std::string_view picture);

// The header text of the store request (Content-Type, Origin, Sec-Fetch-Mode,
// User-Agent, in that order).
std::string PictureStoreHeaders();

// Asks the merchant back-office for an upload signature; the cookie is sent
// and comes back with what the answer sets. Empty when none was found.
std::string RequestUploadSignature(std::string& cookie, std::stop_token stop = {});

// Sends a prepared picture to the picture store under a signature (an empty
// one too: the store decides) and returns the stored picture's address, or
// empty text when the answer has none.
std::string StorePicture(std::string_view signature, std::string_view picture, std::stop_token stop = {});

// The two requests of a transfer as the functions above make them, for the
// submission, which runs the requests of several pictures together: the
// address, the options, and what is read from the answer.
std::string SignatureAddress();
web::HttpObjectFetchOptions SignatureRequest(const std::string& cookie, std::stop_token stop);
std::string SignatureOf(std::string_view answer);
std::string PictureStoreAddress();
web::HttpObjectFetchOptions StoreRequest(std::string_view signature, std::string_view picture, std::stop_token stop);
std::string StoredAddressOf(std::string_view answer);

// The whole transfer of one picture: a new signature, PreparePicture (the
// caller's buffer receives the prepared bytes), the store request. Returns the
// stored picture's address, empty on any failure.
std::string UploadPicture(std::string& picture, std::string& cookie, PictureKind kind, std::stop_token stop = {});

}  // namespace qorvalin::pinduoduo
