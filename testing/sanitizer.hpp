// SPDX-License-Identifier: MIT
// Whether the tests are built with AddressSanitizer, whose shadow memory leaves no room for a
// limit on the address space, and which reports a failed allocation itself.
#pragma once

namespace sanitizer {

inline constexpr bool kAddress =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace sanitizer
