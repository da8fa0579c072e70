// The two security files a connection may need, read the same way by every program and by
// mvl_option_load_security_files.
//
// - load_cluster_public_key_file(): the whole text of the cluster public key file ("P" and
//   Base64). A file that cannot be opened, sized or read gives the system's error (a directory
//   EISDIR); one above 1024 bytes gives crypto error 1 without being read; a short read with no
//   reason the generic I/O error (EIO). An empty file is an empty text, no error.
// - load_user_security_file(): the JSON object's "username" and "secret_key" strings. An empty
//   path gives empty credentials and no error; a file that cannot be read whole gives the
//   system's reason (ENOENT, EACCES, EISDIR...), an empty file EIO; text that is not JSON, a root
//   that is not an object, or either key holding something other than a string gives crypto
//   error 1. A missing key leaves its field empty. On any error both fields are empty.
// - read_whole_file(): the file's bytes; logs "io: cannot open file {}", "io: cannot obtain size
//   of the file {}", "io: empty file {}" (EINVAL) or "io: cannot read file {}" at warning level.
// The files are closed on every path. Any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string>

namespace mvl::api {

inline constexpr std::size_t max_cluster_public_key_file_size = 1024;

struct public_key_file {
    std::string text;
    boost::system::error_code error;
};

struct user_credentials {
    std::string user_name;
    std::string secret_key;
    boost::system::error_code error;
};

public_key_file load_cluster_public_key_file(const std::string& path);
user_credentials load_user_security_file(const std::string& path);

boost::system::error_code read_whole_file(const std::string& path, std::string& out);

}  // namespace mvl::api
