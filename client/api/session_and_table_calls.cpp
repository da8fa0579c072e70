// mvl_open_tcp, mvl_option_load_security_files and mvl_ts_create: a handle opened, secured from
// the security files and given a new table in three calls, for programs that link only the
// shared library.
#include <sodium.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/api/argument_checks.h"
#include "client/api/column_descriptions.h"
#include "client/api/range_checks.h"
#include "client/api/security_files.h"
#include "client/api/translate_error.h"
#include "client/requests/statement_requests.h"
#include "runtime/crypto/key_text.h"

namespace mvl::api {
namespace {

// The largest shard size the nodes can turn into nanoseconds; INT64_MAX stands for "one shard".
constexpr std::int64_t max_finite_shard_size_ms = 9'223'372'036'854;

void check_shard_size(std::int64_t shard_size_ms) {
    if (shard_size_ms <= 0)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "{} must be strictly positive", "shard size");
    if (shard_size_ms > max_finite_shard_size_ms && shard_size_ms != std::numeric_limits<std::int64_t>::max())
        throw api_exception(MVL_E_INVALID_ARGUMENT, "{} must be at most {} ms (got {})", "shard size",
                            max_finite_shard_size_ms, shard_size_ms);
}

mvl_error_t create_table(handle& h, const char* alias, std::int64_t shard_size_ms,
                         const mvl_ts_column_t* columns, std::size_t count) {
    const entry_key key = make_entry_key(alias, "alias");
    check_shard_size(shard_size_ms);
    check_array(columns, count, "columns");
    // The plain descriptions carry no symbol table, so the checks of the extended ones refuse a
    // symbol column here, as they refuse one without its table.
    std::vector<mvl_ts_column_info_ex> extended;
    extended.reserve(count);
    for (std::size_t i = 0; i < count; ++i) extended.push_back({columns[i].name, columns[i].type, nullptr});
    std::vector<std::string> messages;
    const converted_columns converted = validate_column_descriptions(extended.data(), count, messages);
    if (converted.status != MVL_SUCCESS) {
        std::string text;
        for (const std::string& m : messages) text += (text.empty() ? "" : " ") + m;
        throw api_exception(converted.status, text.empty() ? std::string(mvl_error(converted.status)) : text);
    }
    std::vector<std::string> names;
    names.reserve(converted.columns.size());
    std::vector<client::column_definition> definitions;
    definitions.reserve(converted.columns.size());
    for (const converted_column& c : converted.columns) names.push_back(c.name + '\0');
    for (std::size_t i = 0; i < names.size(); ++i)
        definitions.push_back({names[i], converted.columns[i].type, {}});
    return client::create_table_now(h, key.alias, shard_size_ms, definitions, false);
}

// Loads both files before touching the handle, so a bad file leaves its settings as they were.
mvl_error_t load_security_files(handle& h, const char* public_key_path, const char* user_path) {
    const std::string key_path(check_string(public_key_path, "cluster public key file", max_alias_length));
    const std::string credentials_path(check_string(user_path, "user security file", max_alias_length));
    const public_key_file key = load_cluster_public_key_file(key_path);
    if (key.error)
        throw api_exception(translate_error(key.error, MVL_ORIGIN_LOCAL_SYSTEM),
                            "Could not load cluster public key file at {}: {}", key_path,
                            key.error.message());
    user_credentials user = load_user_security_file(credentials_path);
    if (user.error)
        throw api_exception(translate_error(user.error, MVL_ORIGIN_LOCAL_SYSTEM),
                            "Could not load user security file at {}: {}", credentials_path,
                            user.error.message());
    // Both key texts are decoded before either is set: a good key file with a bad user file must
    // not leave half of the settings changed.
    crypto::key_holder public_key;
    crypto::key_pair user_keys;
    boost::system::error_code decoded = crypto::decode_public_key(public_key, key.text);
    if (!decoded) decoded = crypto::decode_secret_key(user_keys, user.secret_key);
    mvl_error_t status = decoded ? translate_error(decoded, MVL_ORIGIN_LOCAL_SYSTEM) : MVL_SUCCESS;
    const bool good_name = !user.user_name.empty() && user.user_name.size() <= max_user_name_length;
    if (status == MVL_SUCCESS && good_name) status = h.set_cluster_public_key(key.text);
    if (status == MVL_SUCCESS && good_name) status = h.set_user_credentials(user.user_name, user.secret_key);
    sodium_memzero(user.secret_key.data(), user.secret_key.size());
    if (status == MVL_SUCCESS && !good_name)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "The user name in {} must have 1 to {} characters",
                            credentials_path, max_user_name_length);
    return status;
}

}  // namespace
}  // namespace mvl::api

extern "C" {

MVL_API mvl_handle_t mvl_open_tcp(void) {
    mvl_handle_t handle = nullptr;
    if (MVL_FAILED(mvl_open(&handle, MVL_P_TCP))) return nullptr;
    return handle;
}

MVL_API mvl_error_t mvl_option_load_security_files(mvl_handle_t handle, const char* cluster_public_key_file,
                                                   const char* user_security_file) {
    return mvl::api::plain_call("mvl_option_load_security_files", handle, [&](mvl::api::handle& h) {
        return mvl::api::load_security_files(h, cluster_public_key_file, user_security_file);
    });
}

MVL_API mvl_error_t mvl_ts_create(mvl_handle_t handle, const char* alias, int64_t shard_size_ms,
                                  const mvl_ts_column_t* columns, size_t column_count) {
    return mvl::api::cluster_call("mvl_ts_create", handle, [&](mvl::api::handle& h) {
        return mvl::api::create_table(h, alias, shard_size_ms, columns, column_count);
    });
}

}  // extern "C"
