// URLs as libcurl parses them, and the rules the transport applies to them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ravlo/error.hpp"

struct Curl_URL;

namespace ravlo::internal {

// "https://user:pw@host/p" -> "https://xxxxx@host/p"; also for a proxy
// written without a scheme ("user:pw@proxy:3128"). Works on any text, parsed
// or not, so an error can quote a URL that failed to parse.
[[nodiscard]] std::string RedactUrl(std::string_view url);

// A URL as an error text quotes it: redacted, and past kQuotedUrlBytes cut
// to its start and the count of bytes left out, "https://h/aaaa... (998000
// more bytes)", so that a megabyte of identifier makes no megabyte of error.
inline constexpr std::size_t kQuotedUrlBytes = 2000;
[[nodiscard]] std::string QuoteUrl(std::string_view url);

// `text` (libcurl's own error text, say) with the user info of every
// "scheme://user:pw@host" in it redacted.
[[nodiscard]] std::string RedactUrlsIn(std::string_view text);

// Where the path, query or fragment of an absolute URL begins, as written:
// the end of its authority (url.size() when nothing follows it); npos when
// it has no "://".
[[nodiscard]] std::size_t PathStart(std::string_view url);

// The origin part of an absolute URL as written: scheme and authority, up
// to the path, query or fragment. The whole text when it has no "://".
[[nodiscard]] std::string_view OriginText(std::string_view url);

// Where a request goes: lower-case host and the port, the scheme's default
// filled in.
struct Origin {
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The labels in front of `domain` when `host` is a subdomain of it, without
// the dot that joins them: "api" for ("api.a.example", "a.example"), "" for
// (".a.example", "a.example"); nothing when it is not one (the same name is
// not). Both lower case.
[[nodiscard]] std::optional<std::string_view> SubdomainLabels(
    std::string_view host, std::string_view domain);

// The Authorization header travels to the same host and port, or to a
// subdomain of that host on the same port; never onward from an IP address.
[[nodiscard]] bool AuthorizationMayTravel(const Origin& from, const Origin& to);

// An absolute URL parsed by curl_url() without guessing a scheme and with the
// path kept as written (no "." or ".." squashing, doubled slashes kept).
class Url {
 public:
  // The error text is curl's, e.g. "Bad scheme".
  [[nodiscard]] static Result<Url> Parse(std::string_view text);

  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;
  ~Url();

  // `location` (absolute or relative) resolved against this URL, with dot
  // segments removed as for any reference.
  [[nodiscard]] Result<Url> Resolve(std::string_view location) const;

  [[nodiscard]] std::string scheme() const;  // lower case
  [[nodiscard]] Origin origin() const;
  // The whole URL as curl writes it, user info redacted.
  [[nodiscard]] std::string display() const;
  // A copy without user info, for the wire: curl must never turn URL
  // credentials into an Authorization header of its own.
  [[nodiscard]] Curl_URL* NewWireHandle() const;

 private:
  explicit Url(Curl_URL* h) : h_(h) {}
  Curl_URL* h_ = nullptr;
};

}  // namespace ravlo::internal
