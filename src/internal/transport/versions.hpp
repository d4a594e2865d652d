// The versions of the libraries the transport runs on, as loaded at run
// time, for `ravlo --version`.
#pragma once

#include <string>

namespace ravlo::internal {

// "libcurl 7.88.1\nOpenSSL 3.0.11 19 Sep 2023\n".
[[nodiscard]] std::string TransportVersions();

}  // namespace ravlo::internal
