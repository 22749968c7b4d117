// Whether this test program is built with AddressSanitizer: tests that
// measure time, or race a process against its deadlines, skip themselves
// there (the same code runs and is checked in the plain build).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAXDECL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAXDECL_SANITIZED 1
#endif
#endif

namespace taxdecl::test {
#ifdef TAXDECL_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
}  // namespace taxdecl::test
