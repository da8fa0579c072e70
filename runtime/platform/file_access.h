// Start-up probes that prove a file can be used before the runtime relies on it at a bad moment
// (the error dump is appended to while a thread is faulting).
//
// - Probes use real opens and seeks through mvl::log::file_output.
// - A probe leaves nothing behind: a file that the probe itself created is removed again when it
//   is still empty. A file that existed before the probe is never removed, even when empty.
// - Every failure is an error code (generic: errno meanings; system: what the call reported;
//   the filesystem library's codes passed on). Stateless; any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <filesystem>

namespace mvl::sys {

enum class file_access_mode : int { none = 0, read = 1, write = 2, write_create_directories = 3 };

boost::system::error_code check_file_access(const std::filesystem::path& path, file_access_mode mode);
// Success when a new file can be created in directory (missing directories are created in mode
// write_create_directories).
boost::system::error_code check_directory_access(const std::filesystem::path& directory,
                                                 file_access_mode mode);
boost::system::error_code check_readable(const std::filesystem::path& path);
boost::system::error_code check_writable(const std::filesystem::path& path);

// Uniform over 0 to 4294967295 from one process-wide engine seeded once from the system's
// random source. Not synchronised: its callers hold the error-dump lock.
std::uint32_t random_file_number();

}  // namespace mvl::sys
