/*
 * Exposes the internal version text in the public ravlo namespace.
 */
#include "ravlo/version.hpp"

#include "internal/transport/versions.hpp"

namespace ravlo {

std::string TransportVersions() { return internal::TransportVersions(); }

}  // namespace ravlo
