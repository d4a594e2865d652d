/*
 * Answers the paths under /admin from the Store. Handle lets Route build the answer and then
 * decides whether its body is to be sent gzipped. Route splits the path, checks the credentials
 * and picks a branch by the number and names of the segments; a known path with the wrong method
 * gives 405, and whatever matches no branch ends in the 404 at the bottom. Store errors get their
 * status from StatusOf.
 */
#include "routes.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

namespace sandbox {
namespace {

std::string Base64(const std::string& s) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes.
  // Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize drops the NUL.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  out.resize(n);
  return out;
}

// A path segment's %XX escapes decoded, as a server's router would.
std::string DecodeSegment(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned value = 0;
    if (s[i] == '%' && i + 2 < s.size() &&
        std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16).ptr ==
            s.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at '/' before decoding, so an escaped slash (%2F) stays inside its segment. The result
// has at least one element; "/admin/users/" gives "admin", "users" and an empty last one.
std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    std::size_t slash = path.find('/');
    out.push_back(DecodeSegment(path.substr(0, slash)));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

std::size_t Number(const std::optional<std::string>& text,
                   std::size_t fallback) {
  if (!text) return fallback;
  std::size_t n = 0;
  auto [end, ec] =
      std::from_chars(text->data(), text->data() + text->size(), n);
  // Zero counts as unusable too, so "page=0" and "page=abc" both give the fallback instead of an
  // error.
  if (ec != std::errc() || end != text->data() + text->size() || n == 0) {
    return fallback;
  }
  return n;
}

Response Message(int status, const std::string& message) {
  return JsonResponse(status, Json{{"message", message}});
}

Response TextResponse(int status, const std::string& text) {
  Response res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  res.body = text;
  return res;
}

Response MethodNotAllowed(const char* allow) {
  Response res = Message(405, "Method not allowed");
  res.headers.emplace_back("Allow", allow);
  return res;
}

int StatusOf(const StoreError& e) {
  switch (e.kind) {
    case StoreError::kNotFound:
      return 404;
    case StoreError::kConflict:
      return 409;
    case StoreError::kInvalid:
      return 422;
  }
  return 500;
}

// A stored record or the store's refusal as a JSON error object.
Response JsonOutcome(const Result<Json>& r) {
  return r ? JsonResponse(200, *r)
           : Message(StatusOf(r.error()), r.error().message);
}

std::optional<Json> ParseBody(const Request& request) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value to
  // be tested.
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

}  // namespace

// The expected credentials are encoded once here, so Authorized compares the encoded text and has
// no need to decode what a client sends.
Routes::Routes(Store& store, const std::string& token)
    : store_(store), expected_credentials_(Base64("Token:" + token)) {}

bool Routes::Authorized(const Request& request) const {
  auto value = request.header("Authorization");
  // The length test comes first so that the six characters of "basic " are there to compare; the
  // scheme may be in any letter case.
  if (!value || value->size() < 6 ||
      AsciiLower(value->substr(0, 6)) != "basic ") {
    return false;
  }
  std::string given = value->substr(6);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match before
  // it is called. Its time does not depend on where the contents differ.
  return given.size() == expected_credentials_.size() &&
         CRYPTO_memcmp(given.data(), expected_credentials_.data(),
                       given.size()) == 0;
}

Response Routes::Handle(const Request& request) {
  Response res = Route(request);
  auto accept = request.header("Accept-Encoding");
  // Only sets the flag; the body stays unencoded here. Small bodies are left alone whatever the
  // client accepts.
  res.gzip = res.body.size() >= kCompressFrom && accept && AcceptsGzip(*accept);
  if (res.gzip) res.headers.emplace_back("Vary", "Accept-Encoding");
  return res;
}

Response Routes::Route(const Request& request) {
  std::vector<std::string> seg = Segments(request.path());
  if (seg.empty() || seg[0] != "admin") return Message(404, "Not found");
  // This stands before the path matching, so a request without valid credentials gets 401 even for
  // an unknown path under /admin.
  if (!Authorized(request)) {
    Response res = JsonResponse(401, Json{{"error", "unauthorized"}});
    res.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Ravlo\"");
    return res;
  }
  // A trailing slash on a collection names the collection itself.
  if (seg.size() > 2 && seg.back().empty()) seg.pop_back();
  const std::string& method = request.method;

  if (seg.size() == 2 && seg[1] == "users") {
    if (method == "GET") {
      Page page{Number(request.query("page"), 1),
                std::min(Number(request.query("per-page"), kDefaultPageSize),
                         kMaxPageSize)};
      // "term=" with nothing after it is still present, so it goes to the search and not to the
      // plain list.
      if (auto term = request.query("term")) {
        return JsonResponse(200,
                            Json{{"users", store_.SearchUsers(*term, page)}});
      }
      return JsonResponse(200, Json{{"users", store_.ListUsers(page)}});
    }
    if (method == "POST") {
      auto body = ParseBody(request);
      // Errors in creating a user are plain text, unlike the JSON messages of the other branches.
      if (!body) return TextResponse(422, "Unprocessable Entity: invalid JSON");
      auto created = store_.CreateUser(*body);
      if (!created) {
        return TextResponse(StatusOf(created.error()), created.error().message);
      }
      return JsonResponse(200, *created);
    }
    return MethodNotAllowed("GET, POST");
  }
  if (seg.size() == 3 && seg[1] == "users") {
    if (method != "GET") return MethodNotAllowed("GET");
    return JsonOutcome(store_.GetUser(seg[2]));
  }
  if (seg.size() == 2 && seg[1] == "groups") {
    if (method != "GET") return MethodNotAllowed("GET");
    return JsonResponse(200, Json{{"groups", store_.ListGroups()}});
  }
  if (seg.size() == 5 && seg[1] == "groups" && seg[3] == "users") {
    if (method != "PUT") return MethodNotAllowed("PUT");
    return JsonOutcome(store_.AddMember(seg[2], seg[4]));
  }
  // Paths with more than four segments enter here too, match neither inner test and fall through
  // to the 404.
  if (seg.size() >= 3 && seg[1] == "system" &&
      seg[2] == "authentication-systems") {
    if (seg.size() == 3) {
      if (method == "GET") {
        return JsonResponse(200, Json{{"authentication-systems",
                                       store_.ListAuthenticationSystems()}});
      }
      if (method == "POST") {
        auto body = ParseBody(request);
        if (!body) return Message(422, "invalid JSON");
        return JsonOutcome(store_.CreateAuthenticationSystem(*body));
      }
      return MethodNotAllowed("GET, POST");
    }
    if (seg.size() == 4) {
      if (method != "GET") return MethodNotAllowed("GET");
      return JsonOutcome(store_.GetAuthenticationSystem(seg[3]));
    }
  }
  return Message(404, "Not found");
}

}  // namespace sandbox
