/*
 * Runs the life of one client handle through a table of C function pointers and turns failing
 * statuses into exceptions with a fixed text. A status goes through check() or a direct test into
 * api_error, which joins the severity and origin read from its bits, the library's message and the
 * caller's context. open() stores the handle before its later steps, so when one of them throws,
 * the destructor still closes it. The destructor has no caller to throw to and prints the same
 * text instead.
 */
#include "tools/import/session.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <stdexcept>

namespace mvl::itch {

// The entries are positional and must follow the field order of client_calls. The table is static
// because a session keeps only a pointer to it.
const client_calls& library_calls() noexcept {
    static constexpr client_calls calls{mvl_open_tcp,       mvl_option_load_security_files,
                                        mvl_connect,        mvl_option_set_timeout,
                                        mvl_close,          mvl_ts_create,
                                        mvl_attach_tags,    mvl_blob_update,
                                        mvl_exp_batch_push, mvl_release};
    return calls;
}

std::string_view severity_name(mvl_error_t status) noexcept {
    // Severity is the second hexadecimal digit from the top: 0xC3000001 shifted by 24 is 0xC3, and
    // the mask leaves 3, an unrecoverable error.
    switch ((static_cast<std::uint32_t>(status) >> 24) & 0xF) {
        case 0:
            return "info";
        case 1:
            return "warning";
        case 2:
            return "error";
        default:
            return "unrecoverable error";
    }
}

std::string_view origin_name(mvl_error_t status) noexcept {
    // Origin is the top digit: 0xD2000001 gives 0xD, a connection. The unsigned cast matters, as
    // sign bits shifted in would match no case.
    switch (static_cast<std::uint32_t>(status) >> 28) {
        case 0xA:
            return "protocol";
        case 0xB:
            return "operation";
        case 0xC:
        case 0x8:
        case 0x9:
            return "input";
        case 0xD:
            return "connection";
        case 0xE:
            return "local system";
        default:
            return "remote system";
    }
}

namespace {

std::string api_text(std::string_view severity, std::string_view origin, std::string_view message) {
    // full_text() continues with its own period, so one kept here would be doubled.
    if (!message.empty() && message.back() == '.') message.remove_suffix(1);
    return fmt::format("MVL {} from {}.\nMVL API message: {}", severity, origin, message);
}

std::string full_text(const std::string& api, std::string_view context) {
    return fmt::format("Error message: {}{}", api, fmt::format(". Context info: {}", context));
}

// The library's status names neither file nor reason: each file is read first, so that a
// missing or unreadable one is named with what the system says.
void check_readable(const std::string& path, std::string_view what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    // Opening is not enough: a directory opens for reading but fails on read. An empty file gives
    // 0 bytes and counts as readable.
    const bool readable = fd >= 0 && ::read(fd, &byte, 1) >= 0;
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!readable)
        throw std::runtime_error(
            fmt::format("Cannot read the {} '{}': {}", what, path, std::strerror(error)));
}

}  // namespace

std::string format_api_error(mvl_error_t status) {
    // A null message becomes an empty one, since a string_view cannot be built from a null
    // pointer.
    const char* message = mvl_error(status);
    return api_text(severity_name(status), origin_name(status), message == nullptr ? "" : message);
}

api_error::api_error(mvl_error_t status, std::string_view context)
    : std::runtime_error(full_text(format_api_error(status), context)), status_(status) {}

void check(mvl_error_t status, std::string_view context) {
    if (failed(status)) throw api_error(status, context);
}

std::string duration_context(std::string_view format_with_one_placeholder, std::int64_t ms) {
    return fmt::format(fmt::runtime(format_with_one_placeholder), fmt::format(std::locale(), "{:L}ms", ms));
}

void session::open(const options& o) {
    handle_ = calls_->open_tcp();
    if (handle_ == nullptr) {
        // No status to show: the library could not even make a handle.
        throw std::runtime_error(full_text("Tried to obtain a value from a null pointer",
                                           "'mvl_open_tcp' failed while creating mvl session"));
    }
    // The user file alone decides this step; a cluster key given without it is not looked at here.
    if (!o.user_security_file.empty()) {
        check_readable(o.cluster_public_key_file, "cluster public key file");
        check_readable(o.user_security_file, "user security file");
        check(calls_->load_security_files(handle_, o.cluster_public_key_file.c_str(),
                                          o.user_security_file.c_str()),
              "While loading security files");
    }
    // Before the connection, which the time-out bounds too: a silent server would otherwise hold
    // the connection for the default time-out.
    if (o.timeout_ms) {
        const mvl_error_t s = calls_->set_timeout(handle_, static_cast<int>(*o.timeout_ms));
        // Tested here rather than through check(), whose context argument would be formatted even
        // on success.
        if (failed(s))
            throw api_error(s, duration_context("While setting session timeout to {}", *o.timeout_ms));
    }
    check(calls_->connect(handle_, o.cluster_uri.c_str()), "While connecting to the cluster");
}

session::~session() {
    if (handle_ == nullptr) return;
    const mvl_error_t s = calls_->close(handle_);
    if (failed(s)) std::fprintf(stderr, "%s.\n", api_error(s, "While closing handle").what());
}

}  // namespace mvl::itch
