/*
 * Parses HTTP/1.1 requests out of a byte buffer and builds the head of an answer. ParseRequest
 * keeps nothing between calls and starts from the front of the buffer each time, so a caller can
 * gather more bytes and call again while the state is kIncomplete. Header lookup, the transfer
 * coding and the gzip check share AsciiLower, so they ignore case in the same way. Nothing here
 * does any input or output.
 */
#include "http.hpp"

#include <zlib.h>

#include <charconv>
#include <cstdio>

namespace sandbox {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  return AsciiLower(a) == AsciiLower(b);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeQueryValue(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // An escape counts only with two hex digits after it: "%41" gives 4 * 16 + 1 = 65, 'A',
      // while "%4" at the end or "%zz" is copied as it stands.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Decodes a chunked body starting at `data`. Returns the decoded body and
// the bytes used, nullopt while incomplete; sets `bad` on a malformed body.
std::optional<std::pair<std::string, std::size_t>> DecodeChunked(
    std::string_view data, bool& bad) {
  std::string body;
  std::size_t pos = 0;
  for (;;) {
    // Each round reads one chunk from its size line. For "5", CRLF, "hello", CRLF at position 0,
    // eol is 1, the data starts at 3 and the next round starts at 3 + 5 + 2 = 10.
    std::size_t eol = data.find("\r\n", pos);
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = data.substr(pos, eol - pos);
    // Chunk extensions after ';' are ignored, and blanks go too, because the number must fill the
    // whole line to be accepted.
    line = line.substr(0, line.find(';'));
    line = Trim(line);
    std::size_t size = 0;
    auto [end, ec] =
        std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // `size` is checked on its own before the sum, so a huge value cannot make the addition wrap
    // round and slip under the limit.
    if (ec != std::errc() || end != line.data() + line.size() || line.empty() ||
        size > kMaxBodyBytes || body.size() + size > kMaxBodyBytes) {
      bad = true;
      return std::nullopt;
    }
    pos = eol + 2;
    if (size == 0) {
      // Trailers, if any, end with an empty line.
      for (;;) {
        // Trailer lines are stepped over and not kept. The request ends after the empty line, so
        // `pos` then counts it as used.
        std::size_t t = data.find("\r\n", pos);
        if (t == std::string_view::npos) return std::nullopt;
        bool empty = t == pos;
        pos = t + 2;
        if (empty) return std::make_pair(std::move(body), pos);
      }
    }
    // Waits for the data and its closing CRLF together, so the two reads below stay inside the
    // buffer.
    if (data.size() < pos + size + 2) return std::nullopt;
    body.append(data.substr(pos, size));
    if (data.substr(pos + size, 2) != "\r\n") {
      bad = true;
      return std::nullopt;
    }
    pos += size + 2;
  }
}

}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return v;
  }
  return std::nullopt;
}

// Without a '?', find gives npos and substr returns the whole target.
std::string Request::path() const { return target.substr(0, target.find('?')); }

std::optional<std::string> Request::query(std::string_view name) const {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    // The name is decoded before it is compared, and the first match wins. A name without '=' is
    // present with an empty value, which differs from nullopt for a missing one.
    if (DecodeQueryValue(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos
                 ? std::string()
                 : DecodeQueryValue(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string_view StandardReason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

Parsed ParseRequest(std::string_view buffer) {
  Parsed p;
  std::size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    // Without the blank line the head is still growing; only its size can make it bad at this
    // point.
    if (buffer.size() > kMaxHeaderBytes) p.state = ParseState::kBad;
    return p;
  }
  std::string_view head = buffer.substr(0, head_end);
  std::size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // The first and last spaces bound the target, so "GET /a b HTTP/1.1" gives "/a b". With a single
  // space both searches find the same one and the line is refused.
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) {
    p.state = ParseState::kBad;
    return p;
  }
  Request& r = p.request;
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  r.version = line.substr(sp2 + 1);
  if (r.method.empty() || r.target.empty() ||
      !r.version.starts_with("HTTP/1.")) {
    p.state = ParseState::kBad;
    return p;
  }
  // A head of only a request line has no CRLF in it, so `pos` starts at the end and the loop is
  // skipped.
  std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string_view::npos) next = head.size();
    std::string_view h = head.substr(pos, next - pos);
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      p.state = ParseState::kBad;
      return p;
    }
    r.headers.emplace_back(std::string(h.substr(0, colon)),
                           std::string(Trim(h.substr(colon + 1))));
    // After the last header this goes past the end of the head, which ends the loop.
    pos = next + 2;
  }

  std::string_view rest = buffer.substr(head_end + 4);
  // Chunked coding is looked for first and returns on its own, so a Content-Length beside it is
  // not read.
  auto te = r.header("Transfer-Encoding");
  if (te && AsciiLower(*te).find("chunked") != std::string::npos) {
    bool bad = false;
    auto decoded = DecodeChunked(rest, bad);
    if (bad) {
      p.state = ParseState::kBad;
    } else if (decoded) {
      r.body = std::move(decoded->first);
      p.consumed = head_end + 4 + decoded->second;
      p.state = ParseState::kDone;
    } else {
      p.expects_continue = true;
    }
    return p;
  }
  std::size_t length = 0;
  // Without this header the length stays 0 and the request is done at the blank line. With it the
  // whole value must be a decimal number within the limit, so "12x" and an empty value are
  // refused.
  if (auto cl = r.header("Content-Length")) {
    auto [end, ec] =
        std::from_chars(cl->data(), cl->data() + cl->size(), length);
    if (ec != std::errc() || end != cl->data() + cl->size() ||
        length > kMaxBodyBytes) {
      p.state = ParseState::kBad;
      return p;
    }
  }
  if (rest.size() < length) {
    p.expects_continue = true;
    return p;
  }
  // Bytes past `length` stay out of the body and out of `consumed`; they may belong to the next
  // request.
  r.body = rest.substr(0, length);
  p.consumed = head_end + 4 + length;
  p.state = ParseState::kDone;
  return p;
}

std::string SerializeHead(const Response& response, std::size_t body_length) {
  std::string reason = response.reason.empty()
                           ? std::string(StandardReason(response.status))
                           : response.reason;
  char line[64];
  // The space after the status stays even when there is no reason phrase, as for an unknown status
  // with an empty `reason`.
  std::snprintf(line, sizeof line, "HTTP/1.1 %03d ", response.status);
  std::string out = line + reason + "\r\n";
  for (const auto& [k, v] : response.headers) {
    out += k + ": " + v + "\r\n";
  }
  out += "Content-Length: " + std::to_string(body_length) + "\r\n";
  if (response.close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

std::string Gzip(std::string_view data) {
  z_stream z{};
  // 15 window bits + 16 selects the gzip wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // deflateBound gives the largest size the output can need, so a single deflate call with
  // Z_FINISH has room for everything; the string is then cut to the bytes written.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool AcceptsGzip(std::string_view accept_encoding) {
  std::string v = AsciiLower(accept_encoding);
  std::string_view rest = v;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = Trim(rest.substr(0, comma));
    std::size_t semi = item.find(';');
    std::string_view name = Trim(item.substr(0, semi));
    // The first gzip entry decides and later ones are not looked at. In "br, gzip;q=0.5" the name
    // matches on the second item.
    if (name == "gzip" || name == "x-gzip") {
      if (semi == std::string_view::npos) return true;
      std::string_view params = Trim(item.substr(semi + 1));
      // q=0, q=0.0, q=0.000 refuse it.
      if (!params.starts_with("q=")) return true;
      std::string_view q = params.substr(2);
      // Any character other than '0' and '.' makes the weight non-zero: "0.5" has a '5' and is
      // accepted, "0.00" has none and is refused.
      return q.find_first_not_of("0.") != std::string_view::npos;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace sandbox
