#pragma once
// KAV_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer. Its shadow memory takes far more
// address space than any lowered process limit leaves, so tests that run a program under such a
// limit skip there.
#if defined(__SANITIZE_ADDRESS__)
#define KAV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KAV_ADDRESS_SANITIZER
#define KAV_ADDRESS_SANITIZER 0
#endif
