// Makes clients with a chosen transport, for tests and tools.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/transport/transport.hpp"
#include "ravlo/client.hpp"

namespace ravlo::internal {

struct ClientFactory {
  static std::unique_ptr<Ravlo> Make(const Config& c,
                                     std::unique_ptr<Transport> transport,
                                     Options o);
  static std::unique_ptr<Ravlo> Make(
      const Config& c, std::unique_ptr<Transport> transport,
      std::function<void(std::string_view)> print);
};

}  // namespace ravlo::internal
