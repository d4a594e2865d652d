/*
 * Builds clients and gives their settings to the operations. NewRavlo makes a curl transport from
 * the options and passes it to ClientFactory::Make, which calls the constructor; endpoint() then
 * bundles the stored authorization, URL, transport and redirect policy for a request.
 */
#include "ravlo/client.hpp"

#include <cstdio>
#include <utility>

#include "internal/client_factory.hpp"
#include "internal/request.hpp"
#include "internal/text/base64.hpp"
#include "internal/transport/curl_transport.hpp"

namespace ravlo {

// The token becomes the password of the user name Token in an HTTP Basic header, encoded once
// here.
Ravlo::Ravlo(std::string token, std::string url,
             std::unique_ptr<internal::Transport> client, Options options)
    : authorization("Basic " + internal::Base64("Token:" + token)),
      url(std::move(url)),
      client(std::move(client)),
      options(std::move(options)) {
  // The bare name options is the parameter, already moved from, so this-> is needed. fwrite takes
  // the length because a string_view need not end in a null byte.
  if (!this->options.print) {
    this->options.print = [](std::string_view s) {
      std::fwrite(s.data(), 1, s.size(), stdout);
    };
  }
}

Ravlo::~Ravlo() = default;

internal::Endpoint Ravlo::endpoint() const {
  return {authorization,
          url,
          *client,
          options.timeout,
          options.trace,
          options.sameOriginRedirects ? internal::Redirects::kSameOrigin
                                      : internal::Redirects::kFollow};
}

void Ravlo::AddGroup() const {}

std::unique_ptr<Ravlo> NewRavlo(const Config& c) { return NewRavlo(c, {}); }

std::unique_ptr<Ravlo> NewRavlo(const Config& c, Options o) {
  // This reads its settings from o, so it has to come before the return that moves o away.
  auto transport = internal::NewCurlTransport(
      internal::CurlLimits{.answerBudget = o.answerBudgetBytes},
      {.trustFile = o.trustFile, .proxy = o.proxy});
  return internal::ClientFactory::Make(c, std::move(transport), std::move(o));
}

namespace internal {

std::unique_ptr<Ravlo> ClientFactory::Make(const Config& c,
                                           std::unique_ptr<Transport> transport,
                                           Options o) {
  return std::unique_ptr<Ravlo>(
      new Ravlo(c.Token, c.RavloURL, std::move(transport), std::move(o)));
}

std::unique_ptr<Ravlo> ClientFactory::Make(
    const Config& c, std::unique_ptr<Transport> transport,
    std::function<void(std::string_view)> print) {
  return Make(c, std::move(transport), Options{.print = std::move(print)});
}

}  // namespace internal
}  // namespace ravlo
