#include "client/api/translate_error.h"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

#include "client/api/library_log.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::api {
namespace {

using errc = boost::system::errc::errc_t;

struct statuses {
    mvl_error_t system, internal, memory;
};

statuses for_origin(std::uint32_t origin) noexcept {
    if (origin == MVL_ORIGIN_LOCAL_SYSTEM)
        return {MVL_E_SYSTEM_LOCAL, MVL_E_INTERNAL_LOCAL, MVL_E_NO_MEMORY_LOCAL};
    return {MVL_E_SYSTEM_REMOTE, MVL_E_INTERNAL_REMOTE, MVL_E_NO_MEMORY_REMOTE};
}

// Layer categories keep 8-bit values; a wider value is read by its low byte, as on the wire.
int layer_value(const boost::system::error_code& e) noexcept {
    return static_cast<signed char>(e.value() & 0xFF);
}

template <std::size_t N>
mvl_error_t from_table(const std::array<mvl_error_t, N>& table, int value, mvl_error_t other) noexcept {
    if (value >= 1 && static_cast<std::size_t>(value) <= N) return table[value - 1];
    return other;
}

constexpr std::array<mvl_error_t, 13> chord_statuses{
    MVL_E_UNSTABLE_CLUSTER, MVL_E_UNSTABLE_CLUSTER, MVL_E_UNSTABLE_CLUSTER, MVL_E_INVALID_REPLY,
    MVL_E_INTERNAL_REMOTE,  MVL_E_NOT_IMPLEMENTED,  MVL_E_INTERNAL_REMOTE,  MVL_E_UNSTABLE_CLUSTER,
    MVL_E_INTERNAL_REMOTE,  MVL_E_INTERNAL_REMOTE,  MVL_E_INVALID_ARGUMENT, MVL_E_OPERATION_DISABLED,
    MVL_E_INTERNAL_REMOTE,
};

constexpr std::array<mvl_error_t, 15> persistence_statuses{
    MVL_E_ALIAS_NOT_FOUND, MVL_E_DATA_CORRUPTION, MVL_E_NOT_IMPLEMENTED, MVL_E_INVALID_ARGUMENT,
    MVL_E_SYSTEM_REMOTE,   MVL_E_INTERNAL_REMOTE, MVL_E_TRY_AGAIN,       MVL_E_TIMEOUT,
    MVL_E_INTERNAL_REMOTE, MVL_E_INTERNAL_REMOTE, MVL_E_QUOTA_EXCEEDED,  MVL_E_ALIAS_ALREADY_EXISTS,
    MVL_E_INTERNAL_REMOTE, MVL_E_ENTRY_TOO_LARGE, MVL_E_INTERNAL_REMOTE,
};

constexpr std::array<mvl_error_t, 29> kernel_statuses{
    MVL_E_ALIAS_NOT_FOUND,
    MVL_E_ALIAS_ALREADY_EXISTS,
    MVL_E_CONFLICT,
    MVL_E_NOT_IMPLEMENTED,
    MVL_E_INTERNAL_REMOTE,
    MVL_E_DATA_CORRUPTION,
    MVL_E_INTERNAL_REMOTE,
    MVL_E_OUT_OF_BOUNDS,
    MVL_E_RESOURCE_LOCKED,
    MVL_E_UNMATCHED_CONTENT,
    MVL_E_INVALID_ARGUMENT,
    MVL_E_INCOMPATIBLE_TYPE,
    MVL_E_CONTAINER_EMPTY,
    MVL_E_CONTAINER_FULL,
    MVL_E_ELEMENT_NOT_FOUND,
    MVL_E_ELEMENT_ALREADY_EXISTS,
    MVL_E_OVERFLOW,
    MVL_E_UNDERFLOW,
    MVL_E_TAG_ALREADY_SET,
    MVL_E_TAG_NOT_SET,
    MVL_E_ENTRY_TOO_LARGE,
    MVL_E_OPERATION_DISABLED,
    MVL_E_REMOTE_PROTOCOL_MISMATCH,
    MVL_E_CLOCK_SKEW,
    MVL_E_ACCESS_DENIED,
    MVL_E_LOGIN_FAILED,
    MVL_E_COLUMN_NOT_FOUND,
    MVL_E_UNKNOWN_USER,
    MVL_E_INTERNAL_REMOTE,
};

mvl_error_t from_network(int value) noexcept {
    switch (value) {
        case 1:
            return MVL_E_TIMEOUT;
        case 2:
        case 3:
            return MVL_E_CONNECTION_RESET;
        case 4:
        case 5:
            return MVL_E_INVALID_REPLY;
        case 6:
            log_line(4, "received a network delayed error from the remote that we should not have");
            return MVL_E_INTERNAL_REMOTE;
        case 7:
            return MVL_E_NETWORK_INBUF_TOO_SMALL;
        case 8:
            return MVL_E_INTERNAL_REMOTE;
        default:
            return MVL_E_NETWORK_ERROR;
    }
}

bool is_os_category(const boost::system::error_category& c) noexcept {
    return c == boost::system::system_category() || c == boost::system::generic_category();
}

// "Equivalent to the portable condition": the error-code library's own mapping, which for
// operating-system and errno codes is by meaning and for layer categories never holds.
bool means(const boost::system::error_code& e, errc condition) noexcept {
    return e == boost::system::errc::make_error_condition(condition);
}

// Steps 11.1 to 11.5: conditions of the operating system with a status of their own.
bool from_os_condition(const boost::system::error_code& e, mvl_error_t& out) noexcept {
    if (means(e, errc::no_space_on_device)) {
        out = MVL_E_NO_SPACE_LEFT;
    } else if (means(e, errc::timed_out) || means(e, errc::operation_canceled)) {
        out = MVL_E_TIMEOUT;
    } else if (means(e, errc::function_not_supported) || means(e, errc::not_supported)) {
        out = MVL_E_NOT_IMPLEMENTED;
    } else if (means(e, errc::interrupted)) {
        out = MVL_E_INTERRUPTED;
    } else if (e.category() == boost::system::system_category() &&
               (means(e, errc::operation_in_progress) || means(e, errc::connection_already_in_progress))) {
        // Overlapped I/O still pending or incomplete: the operation did not finish in time.
        out = MVL_E_TIMEOUT;
    } else {
        return false;
    }
    return true;
}

// Step 12: what reaches it is matched by meaning, then by its default condition.
mvl_error_t from_remaining(const boost::system::error_code& e, const statuses& s) noexcept {
    namespace ae = boost::asio::error;
    if (means(e, errc::invalid_argument)) return MVL_E_INVALID_ARGUMENT;
    if (means(e, errc::network_reset) || means(e, errc::connection_reset)) return MVL_E_CONNECTION_RESET;
    if (means(e, errc::not_connected)) return MVL_E_NOT_CONNECTED;
    if (means(e, errc::timed_out)) return MVL_E_TIMEOUT;
    if (means(e, errc::connection_refused)) return MVL_E_CONNECTION_REFUSED;
    if (e == ae::host_not_found || e == ae::host_not_found_try_again) return MVL_E_HOST_NOT_FOUND;
    if (means(e, errc::not_enough_memory)) return s.memory;

    const boost::system::error_condition condition = e.default_error_condition();
    if (condition.category() == boost::system::generic_category()) {
        switch (condition.value()) {
            case EAGAIN:
                return MVL_E_TRY_AGAIN;
            case ENOMEM:
                return s.memory;
            case EINVAL:
                return MVL_E_INVALID_ARGUMENT;
            case EDOM:
                return s.internal;
            case ECONNABORTED:
                return MVL_E_CONNECTION_RESET;
            case ENOTSUP:
                return MVL_E_NOT_IMPLEMENTED;
            default:
                break;
        }
    }
    return is_os_category(e.category()) ? s.system : s.internal;
}

}  // namespace

void set_system_last_error(int portable_error) noexcept {
    namespace le = system_last_error;
    int platform = le::gen_failure;
    switch (portable_error) {
        case EPERM:
        case EACCES:
        case EROFS:
            platform = le::access_denied;
            break;
        case ENOENT:
            platform = le::file_not_found;
            break;
        case EIO:
            platform = le::io_device;
            break;
        case ENOEXEC:
            platform = le::bad_format;
            break;
        case EBADF:
            platform = le::invalid_handle;
            break;
        case EAGAIN:
            platform = le::sharing_violation;
            break;
        case EBUSY:
            platform = le::lock_violation;
            break;
        case EEXIST:
            platform = le::file_exists;
            break;
        case EISDIR:
            platform = le::cannot_make;
            break;
        case EINVAL:
        case ESPIPE:
            platform = le::seek;
            break;
        case ENFILE:
        case EMFILE:
            platform = le::no_more_files;
            break;
        case ENOSPC:
            platform = le::handle_disk_full;
            break;
        case ENOTEMPTY:
            platform = le::dir_not_empty;
            break;
        default:
            break;
    }
    errno = platform;
}

mvl_error_t translate_error(const boost::system::error_code& error, std::uint32_t origin) noexcept {
    if (!error.failed()) return MVL_SUCCESS;
    const statuses s = for_origin(origin);
    const auto& category = error.category();

    if (category == mvl::chord::chord_category())
        return from_table(chord_statuses, layer_value(error), s.internal);
    if (category == mvl::client::client_category()) {
        switch (layer_value(error)) {
            case 1:
            case 3:
                return MVL_E_INTERNAL_LOCAL;
            case 2:
                return MVL_E_BUFFER_TOO_SMALL;
            default:
                return s.internal;
        }
    }
    if (category == mvl::serialization::serialization_category()) return MVL_E_INVALID_REPLY;
    if (category == mvl::protocol::protocol_category()) {
        switch (layer_value(error)) {
            case 1:
                return MVL_E_INCOMPATIBLE_VERSION;
            case 2:
                return MVL_E_NOT_IMPLEMENTED;
            case 3:
                return MVL_E_REMOTE_PROTOCOL_MISMATCH;
            case 4:
                return MVL_E_INTERNAL_REMOTE;
            default:
                return s.internal;
        }
    }
    if (category == mvl::network::network_category()) return from_network(layer_value(error));
    if (category == mvl::persistence::persistence_category()) {
        const int value = layer_value(error);
        if (value == 5) errno = system_last_error::io_device;
        return from_table(persistence_statuses, value, s.internal);
    }
    if (category == mvl::crypto::crypto_category()) {
        switch (layer_value(error)) {
            case 1:
                return MVL_E_INVALID_CRYPTO_KEY;
            case 2:
            case 3:
                return MVL_E_LOGIN_FAILED;
            case 4:
                return s.internal;
            case 5:
                // The node closed a secured handshake: a connection failure, which a
                // reconnection may get past.
                return MVL_E_CONNECTION_RESET;
            default:
                return from_remaining(error, s);
        }
    }
    if (category == mvl::kernel::kernel_category())
        return from_table(kernel_statuses, layer_value(error), s.internal);
    if (category == mvl::query::query_category()) {
        switch (layer_value(error)) {
            case 1:
            case 2:
                return MVL_E_INVALID_QUERY;
            case 3:
                return MVL_E_ELEMENT_NOT_FOUND;
            case 4:
                return MVL_E_INVALID_REGEX;
            default:
                return s.internal;
        }
    }
    if (is_os_category(category)) {
        mvl_error_t status{};
        if (from_os_condition(error, status)) return status;
        if (category == boost::system::system_category()) {
            errno = error.value();
        } else {
            set_system_last_error(error.value());
        }
    }
    return from_remaining(error, s);
}

mvl_error_t translate_error(const std::error_code& error, std::uint32_t origin) noexcept {
    if (error.category() == std::generic_category()) {
        return translate_error(boost::system::error_code(error.value(), boost::system::generic_category()),
                               origin);
    }
    if (error.category() == std::system_category()) {
        return translate_error(boost::system::error_code(error.value(), boost::system::system_category()),
                               origin);
    }
    return translate_error(boost::system::error_code(error), origin);
}

}  // namespace mvl::api
