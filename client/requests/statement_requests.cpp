/*
 * Turns the query engine's table names and entry payloads into requests. Names arrive with or
 * without a trailing NUL; they are brought to one form for the entry key and another for the wire
 * before a request function is called. Statuses pass through, except where an existing table is
 * tolerated.
 */
#include "client/requests/statement_requests.h"

#include <string>

#include "client/requests/entry_content_read.h"
#include "client/requests/symbol_keys.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

// Removes one NUL at most, so a name ending in two keeps the first. The empty test comes first
// because back() needs a character.
std::string_view without_nul(std::string_view name) {
    return !name.empty() && name.back() == '\0' ? name.substr(0, name.size() - 1) : name;
}

mvl_error_t tolerated(mvl_error_t status, bool tolerate_existing) {
    return tolerate_existing && status == MVL_E_ALIAS_ALREADY_EXISTS ? MVL_SUCCESS : status;
}

// The wire name (with its NUL) and the entry key of a table.
struct table_target {
    // key is declared before wire and so is initialised first, which the wire name relies on. Both
    // "t" and "t" with a NUL give the alias "t" and a wire name of two bytes.
    explicit table_target(std::string_view name)
        : key(std::string(without_nul(name))), wire(key.alias + std::string(1, '\0')) {}
    api::entry_key key;
    std::string wire;
};

mvl_error_t send_content(api::handle& h, const api::entry_key& target,
                         std::span<const std::uint8_t> content) {
    // A named local, so that the name lives until the send returns.
    const std::string name = target.alias + std::string(1, '\0');
    return send_entry_content(h, target, {content, name}, 0);
}

}  // namespace

mvl_error_t create_table_in_batch(transaction& t, std::string_view name, std::int64_t shard_size_ms,
                                  std::span<const column_definition> columns, bool tolerate_existing) {
    const table_target table(name);
    return tolerated(create_table_in_transaction(t, table.key, {table.wire, shard_size_ms, columns}, 0),
                     tolerate_existing);
}

mvl_error_t create_table_now(api::handle& h, std::string_view name, std::int64_t shard_size_ms,
                             std::span<const column_definition> columns, bool tolerate_existing) {
    const table_target table(name);
    return tolerated(create_table(h, table.key, {table.wire, shard_size_ms, columns}, 0), tolerate_existing);
}

mvl_error_t send_payload_to_entry(api::handle& h, const void* payload, std::size_t size,
                                  const api::entry_key& target) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // A null pointer or a zero size both select the indirect path below.
    if (payload != nullptr && size > 0)
        return send_content(h, target, {static_cast<const std::uint8_t*>(payload), size});
    entry_content own;
    if (const mvl_error_t s = read_entry_content(h, target, own); s != MVL_SUCCESS) return s;
    // text and source are views into own.content, so own must stay unchanged until source is
    // copied into the key of the second read.
    const std::string_view text(reinterpret_cast<const char*>(own.content.data()), own.content.size());
    const std::string_view source = without_nul(text);
    if (source.empty()) {
        log::log(log::level::error, "could not parse {} properly", escaped_symbol_name{text});
        return MVL_E_INVALID_ARGUMENT;
    }
    entry_content content;
    if (const mvl_error_t s = read_entry_content(h, api::entry_key(std::string(source)), content);
        s != MVL_SUCCESS)
        return s;
    // The source's content goes out whole; only the name read from the target loses its NUL.
    return send_content(h, target, content.content);
}

}  // namespace mvl::client
