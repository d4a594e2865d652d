// Placeholder until the transport lands.
#include "internal/transport/transport.hpp"

namespace ravlo::internal {
namespace {
class Stub final : public Transport {
 public:
  Result<HttpResponse> Send(const HttpRequest&) override {
    return Fail("todo");
  }
};
}  // namespace
std::unique_ptr<Transport> NewCurlTransport() {
  return std::make_unique<Stub>();
}
}  // namespace ravlo::internal
