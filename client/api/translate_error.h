// Translation of library error codes into C interface statuses.
//
// - translate_error(code, origin): a fixed many-to-one table per layer category; origin
//   0xE0000000 means the failure happened here, any other value on the remote node, and only picks
//   between the local and remote system/internal/memory statuses. A cleared code gives 0.
// - Operating-system and portable (errno) codes are matched by meaning. Translating such a failure
//   also sets the calling thread's last system error (errno on this platform).
// - Pure apart from that and one error log line; never throws; any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "client/api.h"

namespace mvl::api {

mvl_error_t translate_error(const boost::system::error_code& error, std::uint32_t origin) noexcept;
// The same for a standard-library code: its system and generic codes count as the operating
// system's and errno codes; other categories are unlisted.
mvl_error_t translate_error(const std::error_code& error, std::uint32_t origin) noexcept;

// The thread's last system error for a portable error number, by the platform condition it stands
// for: access denied, file not found, I/O device, bad format, invalid handle, sharing and lock
// violation, file exists, cannot make, seek, no more files, disk full, directory not empty, and
// general failure for everything else.
void set_system_last_error(int portable_error) noexcept;

// The platform errors set_system_last_error leaves behind, named after the condition.
namespace system_last_error {
inline constexpr int access_denied = EACCES;
inline constexpr int file_not_found = ENOENT;
inline constexpr int io_device = EIO;
inline constexpr int bad_format = ENOEXEC;
inline constexpr int invalid_handle = EBADF;
inline constexpr int sharing_violation = ETXTBSY;
inline constexpr int lock_violation = ENOLCK;
inline constexpr int file_exists = EEXIST;
inline constexpr int cannot_make = EISDIR;
inline constexpr int seek = ESPIPE;
inline constexpr int no_more_files = EMFILE;
inline constexpr int handle_disk_full = ENOSPC;
inline constexpr int dir_not_empty = ENOTEMPTY;
inline constexpr int gen_failure = ENOTRECOVERABLE;
}  // namespace system_last_error

}  // namespace mvl::api
