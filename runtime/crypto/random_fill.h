// Bytes from the system's cryptographic random source, for contents that must not compress or
// repeat (the stress tool's blob).
//
// - random_fill(): a null buffer or a size of 0 is the generic "invalid argument" error (22) and
//   the source is not asked; otherwise the whole buffer is filled (libsodium's randombytes_buf,
//   which takes the kernel's getrandom) and the answer is no error.
// - The process must have initialised libsodium (the program frame does).
// Any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>

namespace mvl::crypto {

boost::system::error_code random_fill(void* buffer, std::size_t size) noexcept;

}  // namespace mvl::crypto
