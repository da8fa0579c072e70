// The C entry points that create, connect, configure and close a handle.
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/api/argument_checks.h"
#include "client/api/cluster_uri.h"
#include "client/api/handle.h"
#include "client/api/handle_connect.h"
#include "client/api/invoke.h"
#include "client/network/connection_error.h"
#include "runtime/log/log.h"
#include "runtime/log/logger.h"
#include "runtime/memory/huge_block_cache.h"

namespace {

constexpr std::size_t max_key_text = 1024;

// A copy of a caller's key text, up to its NUL and at most 1024 characters, that is wiped when it
// goes: the secret key must not linger in freed memory.
class key_text_copy {
public:
    explicit key_text_copy(const char* text) : size_(strnlen(text, max_key_text)) {
        std::memcpy(bytes_, text, size_);
    }
    key_text_copy(const key_text_copy&) = delete;
    key_text_copy& operator=(const key_text_copy&) = delete;
    ~key_text_copy() { sodium_memzero(bytes_, sizeof bytes_); }

    std::string_view view() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[max_key_text] = {};
    std::size_t size_;
};

// The handles open in the process. While one lives, the large-block cache keeps at most its slots
// and bytes (huge_block_cache.h: 4 blocks, 512 MiB) for the next read; once the last one closes
// nothing will read again soon, and a program embedding the library gets that memory back.
std::atomic<std::size_t> live_handles{0};

bool is_empty_text(const char* text) noexcept {
    return text == nullptr || text[0] == '\0';
}

}  // namespace

extern "C" {

MVL_API mvl_error_t mvl_open(mvl_handle_t* out, mvl_protocol_t protocol) {
    return mvl::api::invoke("mvl_open", [&]() -> mvl_error_t {
        if (out == nullptr)
            throw mvl::api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", "handle");
        *out = nullptr;
        if (protocol != MVL_P_TCP) return MVL_E_REMOTE_PROTOCOL_MISMATCH;
        // Without the crypto library no key pair can be drawn and no session sealed: a handle made
        // anyway would fail later in ways harder to read.
        if (const int result = sodium_init(); result < 0) {
            mvl::log::log(mvl::log::level::error, "could not initialize sodium API: got return value {}",
                          result);
            return MVL_E_SYSTEM_LOCAL;
        }
        auto* object = new mvl::api::handle(mvl::api::handle_settings{});
        *out = object->to_c();
        live_handles.fetch_add(1);
        mvl::log::log(mvl::log::level::debug, "created new handle: {}", static_cast<const void*>(object));
        return MVL_SUCCESS;
    });
}

MVL_API mvl_error_t mvl_close(mvl_handle_t h) {
    mvl::api::handle* object = mvl::api::handle::from_c(h);
    if (object == nullptr) return MVL_E_INVALID_HANDLE;
    return mvl::api::invoke("mvl_close", [&]() -> mvl_error_t {
        // The address as a number: the pointer itself must not be used once the object is gone.
        const auto address = reinterpret_cast<std::uintptr_t>(object);
        delete object;
        // The handle's results and frames went with it, into the cache.
        if (live_handles.fetch_sub(1) == 1) mvl::huge_block_cache::release();
        mvl::log::log(mvl::log::level::debug, "destroyed handle {:#x}", address);
        mvl::log::flush();
        return MVL_SUCCESS;
    });
}

MVL_API mvl_error_t mvl_connect(mvl_handle_t h, const char* uri) {
    return mvl::api::invoke_with_handle("mvl_connect", h, [&]() -> mvl_error_t {
        if (uri == nullptr) throw mvl::api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {}", "uri");
        mvl::api::handle* object = mvl::api::handle::from_c(h);
        boost::system::error_code failure;
        const mvl_error_t status = mvl::api::connect(object, uri, &failure);
        if (status == MVL_E_INVALID_ARGUMENT && !mvl::api::cluster_uri_parses(uri))
            throw mvl::api_exception(status, "The cluster URI '{}' does not parse: the form is {}", uri,
                                     mvl::api::cluster_uri_form);
        // The bare status would only say the connection was reset: the settings are the likely cause.
        if (failure == mvl::network::handshake_closed())
            throw mvl::api_exception(
                status,
                "The cluster at {} closed the connection during the secured handshake: "
                "check that it knows user '{}' and that the cluster public key is its own",
                uri, object->security().user_name);
        return status;
    });
}

MVL_API mvl_error_t mvl_option_set_timeout(mvl_handle_t h, int timeout_ms) {
    return mvl::api::invoke_with_handle("mvl_option_set_timeout", h, [&]() -> mvl_error_t {
        return mvl::api::handle::from_c(h)->set_timeout(static_cast<std::int64_t>(timeout_ms));
    });
}

MVL_API mvl_error_t mvl_option_set_encryption(mvl_handle_t h, mvl_encryption_t encryption) {
    return mvl::api::invoke_with_handle("mvl_option_set_encryption", h, [&]() -> mvl_error_t {
        return mvl::api::handle::from_c(h)->set_encryption(static_cast<std::uint32_t>(encryption));
    });
}

MVL_API mvl_error_t mvl_option_set_cluster_public_key(mvl_handle_t h, const char* public_key) {
    return mvl::api::invoke_with_handle("mvl_option_set_cluster_public_key", h, [&]() -> mvl_error_t {
        if (is_empty_text(public_key)) return MVL_E_INVALID_CRYPTO_KEY;
        const key_text_copy text(public_key);
        return mvl::api::handle::from_c(h)->set_cluster_public_key(text.view());
    });
}

MVL_API mvl_error_t mvl_option_set_user_credentials(mvl_handle_t h, const char* user_name,
                                                    const char* private_key) {
    return mvl::api::invoke_with_handle("mvl_option_set_user_credentials", h, [&]() -> mvl_error_t {
        const std::string name(
            mvl::api::check_string(user_name, "user name", mvl::api::max_user_name_length));
        if (is_empty_text(private_key)) return MVL_E_INVALID_CRYPTO_KEY;
        const key_text_copy text(private_key);
        return mvl::api::handle::from_c(h)->set_user_credentials(name, text.view());
    });
}

MVL_API mvl_error_t mvl_option_set_user_config_directory(mvl_handle_t h, const char* directory) {
    return mvl::api::invoke_with_handle("mvl_option_set_user_config_directory", h, [&]() -> mvl_error_t {
        mvl::api::handle& object = *mvl::api::handle::from_c(h);
        if (directory == nullptr) {
            object.set_user_config_directory(std::nullopt);
            return MVL_SUCCESS;
        }
        if (*directory == '\0')
            throw mvl::api_exception(MVL_E_INVALID_ARGUMENT, "Got empty {}", "user config directory");
        object.set_user_config_directory(std::string(directory));
        return MVL_SUCCESS;
    });
}

}  // extern "C"
