// Reading the user configuration file that RELOAD USER CONFIG FROM FILE names.
//
// The name comes from query text and the contents go to every node, so only a plain regular file
// is read: the last path component must not be a symbolic link (O_NOFOLLOW), the open never
// waits for a writer (O_NONBLOCK: a FIFO, a device) and the opened descriptor must be a regular
// file (fstat) of 1 to max_user_config_file_size bytes. A file that grows past the cap while it
// is read is refused too. Every refusal throws api_exception with MVL_E_INVALID_ARGUMENT before
// anything is sent, naming the file and the reason.
//
// read_user_config_file_in() takes the name inside a directory the caller chose: a relative name
// whose components are walked one at a time below the directory, none of them "..", none a
// symbolic link, so that query text cannot reach a file outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mvl::api {

inline constexpr std::size_t max_user_config_file_size = 16u * 1024u * 1024u;

std::string read_user_config_file(std::string_view path);
std::string read_user_config_file_in(std::string_view directory, std::string_view name);

}  // namespace mvl::api
