// Which sanitizer a unit is compiled under, as 0 or 1, for GCC and clang alike: GCC defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang 14 defines neither and answers __has_feature.
//
// - MVL_ADDRESS_SANITIZER: AddressSanitizer.
// - MVL_THREAD_SANITIZER: ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MVL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MVL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MVL_ADDRESS_SANITIZER
#define MVL_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define MVL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MVL_THREAD_SANITIZER 1
#endif
#endif
#ifndef MVL_THREAD_SANITIZER
#define MVL_THREAD_SANITIZER 0
#endif
