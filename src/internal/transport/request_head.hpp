// The head of a request as libcurl 7.88 is asked to send it: the checks on
// the caller's headers, the headers we add or suppress, and the way round
// its fault with large heads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/transport/curl_handles.hpp"
#include "internal/transport/transport.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

// Refuses (kInvalid) a header that would break the request framing; a value
// is never quoted, since it may be a credential.
[[nodiscard]] Result<void> CheckHeaders(const HttpRequest& r);

struct RequestHead {
  std::unique_ptr<CurlSlist> headers;
  // Send as an upload of unknown length (see request_head.cpp).
  bool openEndedUpload = false;
};

// The header list for `r`, whose headers CheckHeaders took. Fails (kInvalid)
// when the head would pass libcurl's limit. `overHttp2`: the origin is
// known to speak HTTP/2, where a large bodiless head goes out whole the
// plain way.
[[nodiscard]] Result<RequestHead> BuildRequestHead(const HttpRequest& r,
                                                   const std::string& userAgent,
                                                   bool overHttp2);

// The head last built for one handle, kept for its next request: one with
// the same headers and no body (nearly every request of a client) then
// costs neither the checks nor a new list.
class RequestHeads {
 public:
  // CheckHeaders, unless `r`'s headers are those of the kept head.
  [[nodiscard]] Result<void> Check(const HttpRequest& r) const;
  // BuildRequestHead's head for `r`, kept until the next call, so through
  // the transfer it is for.
  [[nodiscard]] Result<const RequestHead*> Build(const HttpRequest& r,
                                                 const std::string& userAgent,
                                                 bool overHttp2);

 private:
  [[nodiscard]] bool serves(const HttpRequest& r) const;

  RequestHead head_;
  // Of head_, when it serves any request with these headers and no body.
  std::vector<std::pair<std::string, std::string>> headers_;
  bool reusable_ = false;
};

}  // namespace ravlo::internal
