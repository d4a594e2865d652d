#include "ravlo/client.hpp"

#include <cstdio>
#include <utility>

#include "internal/client_factory.hpp"
#include "internal/transport/transport.hpp"

namespace ravlo {

Ravlo::Ravlo(std::string token, std::string url,
             std::unique_ptr<internal::Transport> client,
             std::function<void(std::string_view)> print)
    : token(std::move(token)),
      url(std::move(url)),
      client(std::move(client)),
      print(std::move(print)) {}

Ravlo::~Ravlo() = default;

void Ravlo::AddGroup() const {}

std::unique_ptr<Ravlo> NewRavlo(const Config& c) {
  return internal::ClientFactory::Make(
      c, internal::NewCurlTransport(),
      [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); });
}

namespace internal {

std::unique_ptr<Ravlo> ClientFactory::Make(
    const Config& c, std::unique_ptr<Transport> transport,
    std::function<void(std::string_view)> print) {
  return std::unique_ptr<Ravlo>(
      new Ravlo(c.Token, c.RavloURL, std::move(transport), std::move(print)));
}

}  // namespace internal
}  // namespace ravlo
