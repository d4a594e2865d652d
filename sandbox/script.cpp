/*
 * Turns a JSON list of rules into canned HTTP answers and picks one per request. Load() checks the
 * whole script before swapping the rules in. Answer() first tries the path as a later step of a
 * redirect chain, then walks the rules in order and hands the match to Render(), which fills in
 * the port and the redirect target. Load() and Answer() share the rules under mu_, since answering
 * also updates their use counts.
 */
#include "script.hpp"

#include <charconv>

namespace sandbox {
namespace {

// The search resumes behind the inserted digits; text without the mark comes back unchanged.
std::string WithPort(std::string text, int port) {
  const std::string mark = "{port}";
  const std::string value = std::to_string(port);
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// Reads "/_hop/RULE/K" into its two numbers.
bool ParseHop(const std::string& path, std::size_t& rule, std::size_t& hop) {
  // "/_hop/2/1" gives rule 2 and hop 1. Nothing may follow the second number, and the outputs may
  // have changed even when the result is false.
  const std::string prefix = "/_hop/";
  if (!path.starts_with(prefix)) return false;
  const char* p = path.data() + prefix.size();
  const char* end = path.data() + path.size();
  auto r1 = std::from_chars(p, end, rule);
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != '/') return false;
  auto r2 = std::from_chars(r1.ptr + 1, end, hop);
  return r2.ec == std::errc() && r2.ptr == end;
}

// An absent key counts as success and leaves `out` at its default, so only a wrong type stops
// Load().
template <typename T>
bool Field(const Json& rule, const char* key, T& out, bool (Json::*is)() const,
           std::string& error) {
  if (!rule.contains(key)) return true;
  if (!(rule[key].*is)()) {
    error = std::string("\"") + key + "\" has the wrong type";
    return false;
  }
  out = rule[key].get<T>();
  return true;
}

}  // namespace

std::expected<void, std::string> Script::Load(const Json& script) {
  const Json& list =
      script.is_object() ? script.value("rules", Json()) : script;
  if (!list.is_array())
    return std::unexpected("the script is not a list of rules");
  // Rules collect here first, so an error in any of them leaves the old set in force.
  std::vector<Rule> rules;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& j = list[i];
    std::string error;
    std::string where = "rule " + std::to_string(i) + ": ";
    if (!j.is_object()) return std::unexpected(where + "not an object");
    Rule r;
    Response& res = r.response;
    bool drop = false, truncate = false;
    int delay = 0;
    if (!Field(j, "method", r.method, &Json::is_string, error) ||
        !Field(j, "path", r.path, &Json::is_string, error) ||
        !Field(j, "prefix", r.prefix, &Json::is_boolean, error) ||
        !Field(j, "status", res.status, &Json::is_number_integer, error) ||
        !Field(j, "reason", res.reason, &Json::is_string, error) ||
        !Field(j, "body", res.body, &Json::is_string, error) ||
        !Field(j, "gzip", res.gzip, &Json::is_boolean, error) ||
        !Field(j, "close", res.close, &Json::is_boolean, error) ||
        !Field(j, "drop", drop, &Json::is_boolean, error) ||
        !Field(j, "truncate", truncate, &Json::is_boolean, error) ||
        !Field(j, "delay_ms", delay, &Json::is_number_integer, error) ||
        !Field(j, "location", r.location, &Json::is_string, error) ||
        !Field(j, "hops", r.hops, &Json::is_number_unsigned, error) ||
        !Field(j, "times", r.times, &Json::is_number_unsigned, error)) {
      return std::unexpected(where + error);
    }
    if (r.path.empty()) return std::unexpected(where + "\"path\" is missing");
    if (res.status < 100 || res.status > 999)
      return std::unexpected(where + "bad \"status\"");
    if (r.hops == 0)
      return std::unexpected(where + "\"hops\" must be at least 1");
    res.delay_ms = delay;
    // "drop" wins when both faults are set.
    res.fault = drop       ? Fault::kDrop
                : truncate ? Fault::kTruncate
                           : Fault::kNone;
    if (j.contains("json")) {
      res.body = Dump(j["json"]);
    }
    bool has_type = false;
    if (j.contains("headers")) {
      if (!j["headers"].is_object())
        return std::unexpected(where + "\"headers\" is no object");
      for (const auto& [k, v] : j["headers"].items()) {
        if (!v.is_string())
          return std::unexpected(where + "header " + k + " is no text");
        has_type = has_type || AsciiLower(k) == "content-type";
        res.headers.emplace_back(k, v.get<std::string>());
      }
    }
    // A body without a type of its own is labelled JSON, even when it came from "body".
    if (!has_type && !res.body.empty()) {
      res.headers.emplace_back("Content-Type", "application/json");
    }
    // A redirect defaults to 302, but a status the script spells out stays, even 200.
    if (!r.location.empty() && !j.contains("status")) res.status = 302;
    rules.push_back(std::move(r));
  }
  std::lock_guard lock(mu_);
  rules_ = std::move(rules);
  return {};
}

// With "hops": 3, rule 2 sends hop 0 to /_hop/2/1, hop 1 to /_hop/2/2 and hop 2 to "location".
// Without a location no redirect header is added.
Response Script::Render(const Rule& rule, std::size_t index, std::size_t hop,
                        int port) const {
  Response res = rule.response;
  for (auto& [k, v] : res.headers) v = WithPort(v, port);
  std::string next = hop + 1 < rule.hops ? "/_hop/" + std::to_string(index) +
                                               "/" + std::to_string(hop + 1)
                                         : rule.location;
  if (!rule.location.empty()) {
    res.headers.emplace_back("Location", WithPort(next, port));
  }
  return res;
}

std::optional<Response> Script::Answer(const Request& request, int port) {
  std::lock_guard lock(mu_);
  std::size_t rule = 0, hop = 0;
  // Hop 0 belongs to the rule's own path. Later hops skip the "times" count, so a chain that has
  // begun can finish after the rule is used up.
  if (ParseHop(request.path(), rule, hop) && rule < rules_.size() && hop > 0 &&
      hop < rules_[rule].hops) {
    return Render(rules_[rule], rule, hop, port);
  }
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    Rule& r = rules_[i];
    if (!r.method.empty() && r.method != request.method) continue;
    if (r.prefix ? !request.target.starts_with(r.path)
                 : request.target != r.path) {
      continue;
    }
    // With "times": 2 the third match falls through to later rules.
    if (r.times != 0 && r.used >= r.times) continue;
    ++r.used;
    return Render(r, i, 0, port);
  }
  return std::nullopt;
}

}  // namespace sandbox
