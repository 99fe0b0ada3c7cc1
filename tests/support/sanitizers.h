// Whether this test binary runs under AddressSanitizer or ThreadSanitizer,
// whose runs are several times slower and whose memory use is not the
// program's own.
#pragma once

namespace tovi::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

}  // namespace tovi::testing
