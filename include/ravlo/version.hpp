#pragma once

namespace ravlo {
inline constexpr const char* kVersion = "0.1.0";
}  // namespace ravlo
