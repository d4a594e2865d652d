// Marks what a shared build of the library exports; everything else is
// built hidden.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define RAVLO_API __attribute__((visibility("default")))
#else
#define RAVLO_API
#endif
