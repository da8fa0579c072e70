// ferrando's client sessions and the text of a failed C call.
//
// - A status fails when it has severity bits (MVL_FAILED); every call is tested that way except
//   the table creation, where any non-zero status means "not created".
// - api_error: "Error message: MVL {severity} from {origin}.\nMVL API message: {mvl_error text
//   less one final period}. Context info: {context}", the context naming what was being done
//   (a duration argument written "{:L}ms" under the global locale: "60,000ms").
// - open_session(): mvl_open_tcp; with security files mvl_option_load_security_files; with a
//   timeout mvl_option_set_timeout (before the connection, which it bounds); then mvl_connect.
//   Each step's failure raises api_error
//   with its context and stops there. The session's destructor closes the handle and writes a
//   failing close to standard error; it never raises.
// - The C calls go through a table of function pointers (library_calls() by default), so tests
//   can record what a session asks of the library.
// A session is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/api.h"
#include "tools/import/options.h"

namespace mvl::itch {

// Every C call ferrando makes but mvl_error.
struct client_calls {
    mvl_handle_t (*open_tcp)();
    mvl_error_t (*load_security_files)(mvl_handle_t, const char*, const char*);
    mvl_error_t (*connect)(mvl_handle_t, const char*);
    mvl_error_t (*set_timeout)(mvl_handle_t, int);
    mvl_error_t (*close)(mvl_handle_t);
    mvl_error_t (*ts_create)(mvl_handle_t, const char*, int64_t, const mvl_ts_column_t*, size_t);
    mvl_error_t (*attach_tags)(mvl_handle_t, const char*, const char* const*, size_t);
    mvl_error_t (*blob_update)(mvl_handle_t, const char*, const void*, size_t, int64_t);
    mvl_error_t (*exp_batch_push)(mvl_handle_t, mvl_exp_batch_push_mode_t, const mvl_exp_batch_push_table*,
                                  const mvl_exp_batch_push_table_schema**, size_t);
    void (*release)(mvl_handle_t, const void*);
};
const client_calls& library_calls() noexcept;

constexpr bool failed(mvl_error_t status) noexcept {
    return MVL_FAILED(status);
}

std::string_view severity_name(mvl_error_t status) noexcept;
std::string_view origin_name(mvl_error_t status) noexcept;
// "MVL {} from {}.\nMVL API message: {}".
std::string format_api_error(mvl_error_t status);

class api_error : public std::runtime_error {
public:
    api_error(mvl_error_t status, std::string_view context);
    mvl_error_t status() const noexcept { return status_; }

private:
    mvl_error_t status_;
};

// Raises api_error when the status fails; the context is formatted only then.
void check(mvl_error_t status, std::string_view context);
std::string duration_context(std::string_view format_with_one_placeholder, std::int64_t ms);

class session {
public:
    explicit session(const client_calls& calls = library_calls()) noexcept : calls_(&calls) {}
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    ~session();

    void open(const options& o);
    mvl_handle_t handle() const noexcept { return handle_; }
    const client_calls& calls() const noexcept { return *calls_; }

private:
    const client_calls* calls_;
    mvl_handle_t handle_ = nullptr;
};

}  // namespace mvl::itch
