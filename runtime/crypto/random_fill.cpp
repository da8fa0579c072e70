/*
 * Fills a caller's buffer with libsodium's random bytes after refusing a null or empty one.
 */
#include "runtime/crypto/random_fill.h"

#include <sodium.h>

namespace mvl::crypto {

boost::system::error_code random_fill(void* buffer, std::size_t size) noexcept {
    if (buffer == nullptr || size == 0) return make_error_code(boost::system::errc::invalid_argument);
    randombytes_buf(buffer, size);
    return {};
}

}  // namespace mvl::crypto
