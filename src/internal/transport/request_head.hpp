// The head of a request as libcurl 7.88 is asked to send it: the checks on
// the caller's headers, the headers we add or suppress, and the way round
// its fault with large heads.
#pragma once

#include <memory>
#include <string>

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

}  // namespace ravlo::internal
