#pragma once
// A check of a property a fuzz target proves; a failure stops the fuzzer with the input.
#include <cstdio>

#define KAV_FUZZ_CHECK(cond)                                                                \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
      __builtin_trap();                                                                     \
    }                                                                                       \
  } while (0)
