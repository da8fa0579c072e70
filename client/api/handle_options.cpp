// The handle's options: time-out, encryption, the security settings, whose changes drop every
// connection made under the old ones (setting what is already set changes nothing), and the user
// configuration directory.
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <boost/system/errc.hpp>

#include "client/api/handle.h"
#include "client/api/status.h"
#include "client/api/translate_error.h"
#include "runtime/crypto/key_text.h"

namespace mvl::api {

// Both pools keep a time-out of their own, so the option is written to each. All checks come
// first: a refused value leaves the two pools as they were.
mvl_error_t handle::set_timeout(std::int64_t ms) noexcept {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    // Zero and negative values stop here too, before the cast to unsigned below would turn them
    // into enormous time-outs.
    if (ms < 1000) return MVL_E_INVALID_ARGUMENT;
    // Integer division drops the part below a second: 2500 becomes 2000 and 1999 becomes 1000.
    const auto whole_seconds = static_cast<std::uint64_t>(ms / 1000 * 1000);
    broker_.sync_pool().set_timeout(whole_seconds);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    broker_.async_pool().set_timeout(whole_seconds);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return MVL_SUCCESS;
}

// Mode 0 turns encryption off and 1 turns it on. Both refusals come before change_security, so
// they leave the pools and their connections alone.
mvl_error_t handle::set_encryption(std::uint32_t mode) noexcept {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    if (mode > 1) return MVL_E_INVALID_ARGUMENT;
    // libsodium offers AES-256-GCM only on processors with the needed instructions. Only turning
    // encryption on asks for it; turning it off works anywhere.
    if (mode == 1 && crypto_aead_aes256gcm_is_available() == 0)
        return translate_error(make_error_code(boost::system::errc::function_not_supported),
                               MVL_ORIGIN_LOCAL_SYSTEM);
    // Every client made under the old mode, idle or carrying a request, is done with once this
    // returns: none writes another frame.
    change_security([&] {
        const bool on = mode == 1;
        // Compared before the two writes below, after which nothing would seem to differ. One
        // differing pool is enough to count as a change.
        const bool changed = broker_.sync_pool().encrypt() != on || broker_.async_pool().encrypt() != on;
        broker_.sync_pool().set_encrypt(on);
        broker_.async_pool().set_encrypt(on);
        return changed;
    });
    return MVL_SUCCESS;
}

// Picks the sentence from three facts: credentials set, cluster key set, encryption on. Building
// it allocates and may throw, so a caller that must not throw has to catch, as detail::record
// does.
std::string handle::login_failure_message() const {
    bool credentials = false;
    bool key = false;
    if (!broker_.read_security([&] {
            credentials = !security_.user_name.empty();
            key = !cluster_public_key_.empty();
        }))
        return status_message(MVL_E_LOGIN_FAILED);
    const bool encrypted = broker_.sync_pool().encrypt() || broker_.async_pool().encrypt();
    // The fixed sentence serves when no setting is lacking: both are set, or neither is and
    // encryption is off. With neither set but encryption on, the second half is false and the code
    // goes on to name what is needed.
    if (credentials == key && (key || !encrypted)) return status_message(MVL_E_LOGIN_FAILED);
    constexpr const char* credentials_setting = "user credentials (mvl_option_set_user_credentials)";
    constexpr const char* key_setting = "cluster public key (mvl_option_set_cluster_public_key)";
    if (encrypted) {
        // At least one setting is absent here, so the last case means that only the cluster key is
        // set.
        const char* lacking = !credentials && !key ? "neither"
                              : credentials        ? "no cluster public key"
                                                   : "no user credentials";
        return fmt::format(
            "Login failed for the user: encryption (mvl_option_set_encryption) needs the {} "
            "and the {}, and the handle has {}.",
            credentials_setting, key_setting, lacking);
    }
    // Without encryption, exactly one of the two is set by now: the sentence names that one, then
    // the other with the function that sets it.
    return fmt::format("Login failed for the user: the handle has {} but no {}; set both or neither.",
                       credentials ? "user credentials" : "a cluster public key",
                       credentials ? key_setting : credentials_setting);
}

// The text is decoded into a local key first, so a text that does not decode leaves the stored key
// and the connections untouched.
mvl_error_t handle::set_cluster_public_key(std::string_view text) {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    crypto::key_holder key;
    if (const auto ec = crypto::decode_public_key(key, text))
        return translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    // Clients read the key through a pointer: the change waits for those reading it now, and
    // none made before it reads it again.
    change_security([&] {
        // Given both ends, std::equal compares lengths as well: the empty key of a handle that has
        // none yet is unequal, not read past its end.
        if (std::equal(cluster_public_key_.begin(), cluster_public_key_.end(), key.key.begin(),
                       key.key.end()))
            return false;
        cluster_public_key_.assign(key.key.begin(), key.key.end());
        return true;
    });
    return MVL_SUCCESS;
}

mvl_error_t handle::set_user_credentials(std::string_view user_name, std::string_view secret_key_text) {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    // The C entry point checks the name before it gets here and has its own status for a long one;
    // this check holds for direct callers. The limit counts bytes, not characters.
    if (user_name.empty() || user_name.size() > 120)
        return translate_error(make_error_code(boost::system::errc::invalid_argument),
                               MVL_ORIGIN_LOCAL_SYSTEM);
    crypto::key_pair keys;
    if (const auto ec = crypto::decode_secret_key(keys, secret_key_text))
        return translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    change_security([&] {
        // Name and keys count as one setting: a new name with the same key is a change. Without a
        // stored secret key the present flag settles it, whatever the key bytes hold.
        const bool same = security_.user_name == user_name && security_.user_keys.secret_key.present &&
                          security_.user_keys.secret_key.key == keys.secret_key.key &&
                          security_.user_keys.public_key.key == keys.public_key.key;
        if (same) return false;
        security_.user_name.assign(user_name);
        security_.user_keys = keys;
        return true;
    });
    return MVL_SUCCESS;
}

// Returns a copy made under the lock, so a later change cannot touch what the caller holds.
std::optional<std::string> handle::user_config_directory() const {
    const std::lock_guard lock(user_config_mutex_);
    return user_config_directory_;
}

// An empty optional clears the setting. This does not go through change_security, so connections
// stay open.
void handle::set_user_config_directory(std::optional<std::string> directory) {
    const std::lock_guard lock(user_config_mutex_);
    user_config_directory_ = std::move(directory);
}

}  // namespace mvl::api
