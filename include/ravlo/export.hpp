// Marks what a shared build of the library exports; everything else is
// built hidden.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define RAVLO_API __attribute__((visibility("default")))
#else
#define RAVLO_API
#endif

// Members of an exported class that stay inside the library.
#if defined(__GNUC__) || defined(__clang__)
#define RAVLO_LOCAL __attribute__((visibility("hidden")))
#else
#define RAVLO_LOCAL
#endif
