/*
 * Answers what columns a table has, either from a shared cache of whole descriptions or by asking
 * for a single column. A cached lookup goes from the table id to a stored description and then
 * through its name map; a miss fetches the description, indexes it and stores it. The name map
 * holds views and pointers into the description's own column records, which is why copying,
 * indexing and storing are each written with care here. With the cache disabled nothing is stored,
 * and each lookup sends its own request.
 */
#include "client/requests/table_cache.h"

#include <cstring>

#include "client/requests/entry_exchange.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

constexpr entry_request_kind description_kind{entry_locator::owner, 0, carried_failure::keeps_node};

// Copies four bytes in the machine's byte order, without needing alignment; `i` runs from 0 to 7
// for a 32-byte id.
std::uint32_t word(const chord::entry_id& id, std::size_t i) noexcept {
    std::uint32_t w = 0;
    std::memcpy(&w, id.data() + 4 * i, 4);
    return w;
}

mvl_error_t fetch_description(api::handle& h, const api::entry_key& table, table_description& out) {
    const std::string_view name = with_nul(table.alias);
    return run_entry_request(
        h, description_kind, {table.id, table.alias},
        [&] { return build_one_blob_request(message_ids::table_information, payload_reads, as_bytes(name)); },
        [&](const chord::chord_carrier_reply& reply) -> mvl_error_t {
            if (reply.result.error.failed()) return carrier_reply_status(reply);
            serialization::input_stream in(reply.result.content_bytes());
            query::table_info_reply body;
            if (const auto ec = serialization::read_table_info_body(in, body)) {
                log::log(log::level::error, "could not deserialize entry: {}", ec.message());
                return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            }
            // `out` is assigned only after the whole body was read, so a failed fetch leaves it as
            // it was.
            out = table_description::from_reply(body);
            return MVL_SUCCESS;
        });
}

}  // namespace

// Only the even words take part. The different constants keep equal words from cancelling under
// xor, and the arithmetic wraps at 32 bits: with all four words zero the terms are 0, 0x9E3779B9,
// 0x3C6EF372 and 0xDAA66D2B, which give 0x78FFE7E0. Ids that differ only in odd words collide and
// are told apart by equal().
std::size_t table_id_hash::hash(const chord::entry_id& id) noexcept {
    return word(id, 0) ^ (word(id, 2) + 0x9E3779B9u) ^ (word(id, 4) + 0x3C6EF372u) ^
           (word(id, 6) - 0x255992D5u);
}

// The map is left out of the initializers on purpose: its keys and pointers refer to the other
// object's columns and would dangle once that object is gone.
table_description::table_description(const table_description& other)
    : first_value(other.first_value), shard_size(other.shard_size), columns(other.columns) {
    if (!other.by_name.empty()) index_columns();
}

table_description& table_description::operator=(const table_description& other) {
    // The right side is a temporary, so this calls the move assignment and not itself. The full
    // copy exists before anything here changes, so a throwing copy leaves the target intact.
    if (this != &other) *this = table_description(other);
    return *this;
}

table_description table_description::from_reply(const query::table_info_reply& reply) {
    table_description d;
    d.first_value = reply.first_value;
    d.shard_size = reply.shard_size;
    d.columns.reserve(reply.columns.size());
    for (const query::wire_column& c : reply.columns) {
        described_column column{std::string(query::column_name(c.name)), c.type, c.index, std::nullopt};
        // The wire's symbol table is taken over only for the symbol type; for other types the
        // field stays empty whatever the reply holds.
        if (c.type == query::symbol_column_type) column.symbol_table.emplace(c.symbol_table);
        d.columns.push_back(std::move(column));
    }
    return d;
}

// Call this only once `columns` is final. Growing the vector afterwards may move the records, and
// with them short names stored inside the string objects, leaving the map's views and pointers
// dangling. Running it again rebuilds the map from scratch.
void table_description::index_columns() {
    by_name.clear();
    by_name.reserve(columns.size());
    for (const described_column& c : columns)
        by_name.try_emplace(c.name, column_entry{c.type, c.index, &c.symbol_table});
}

// Copies field by field because the copy constructor would rebuild the map of an indexed
// description.
table_description table_description::copy_without_index() const {
    table_description d;
    d.first_value = first_value;
    d.shard_size = shard_size;
    d.columns = columns;
    return d;
}

built_payload build_column_description_request(std::string_view table, std::string_view column) {
    return build_two_blob_request(message_ids::two_blobs, payload_reads, as_bytes(table), as_bytes(column));
}

mvl_error_t read_column_description_reply(const chord::chord_carrier_reply& reply, column_description& out) {
    if (reply.result.error.failed()) return carrier_reply_status(reply);
    serialization::input_stream in(reply.result.content_bytes());
    query::column_description_reply body;  // views the received bytes: copied out here
    if (const auto ec = query::read_column_description(in, body))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    out.type = body.type;
    out.index = body.index;
    out.shard_size = body.shard_size;
    // Without a symbol table in the reply, an earlier value in `out` survives, so callers should
    // pass a fresh record.
    if (body.symbol_table) out.symbol_table.emplace(*body.symbol_table);
    return MVL_SUCCESS;
}

std::shared_ptr<const table_description> cache_table_description(table_cache& cache,
                                                                 const chord::entry_id& id,
                                                                 table_description description) {
    auto fresh = std::make_shared<table_description>(std::move(description));
    fresh->index_columns();  // the map must view the stored copy's names
    table_cache::map_type::accessor slot;
    // insert() is true only for a new key. The accessor holds the element's write lock until the
    // return, so no other thread can see the null pointer between the insertion and the
    // assignment. For an existing key `slot` refers to the stored description, and `fresh` is
    // dropped.
    if (cache.tables.insert(slot, id)) slot->second = std::move(fresh);
    return slot->second;
}

loaded_description load_table_description(api::handle& h, table_cache& cache, const api::entry_key& table) {
    {
        table_cache::map_type::const_accessor found;
        // The shared pointer is copied while the accessor holds the element, and the block ends
        // the accessor before any request is sent. Threads that miss together may each fetch the
        // table.
        if (cache.tables.find(found, table.id)) return {found->second, MVL_SUCCESS};
    }
    table_description fetched;
    const mvl_error_t status = fetch_description(h, table, fetched);
    if (MVL_FAILED(status)) return {nullptr, status};
    // The stored description is returned, which may be another thread's and not the one just
    // fetched.
    return {cache_table_description(cache, table.id, std::move(fetched)), MVL_SUCCESS};
}

mvl_error_t get_table_description(table_description& out, api::handle& h, table_cache& cache,
                                  const api::entry_key& table) {
    if (!cache.enabled) {
        const mvl_error_t status = fetch_description(h, table, out);
        if (!MVL_FAILED(status)) out.by_name.clear();
        return status;
    }
    loaded_description loaded = load_table_description(h, cache, table);
    if (MVL_FAILED(loaded.status)) return loaded.status;
    out = loaded.description->copy_without_index();
    return MVL_SUCCESS;
}

void get_column_description(column_description& out, api::handle& h, table_cache& cache,
                            const api::entry_key& table, const char* column, std::size_t length) {
    // Resetting first means that a failure leaves `no_column_type` and no symbol table beside the
    // status, never values from an earlier lookup.
    out = column_description{};
    if (cache.enabled) {
        loaded_description loaded = load_table_description(h, cache, table);
        if (MVL_FAILED(loaded.status)) {
            out.status = loaded.status;
            return;
        }
        const auto it = loaded.description->by_name.find(std::string_view(column, length));
        if (it == loaded.description->by_name.end()) {
            out.status = MVL_E_COLUMN_NOT_FOUND;
            return;
        }
        out.type = it->second.type;
        out.index = it->second.index;
        // Copied through the pointer into the cached record, so the result does not depend on the
        // cache's lifetime.
        out.symbol_table = *it->second.symbol_table;
        out.shard_size = loaded.description->shard_size;
        return;
    }
    // The column travels with its NUL; a NUL already inside the given length is not counted.
    if (length > 0 && column[length - 1] == '\0') --length;
    // The std::string supplies a NUL after its last character, which makes the view of length + 1
    // below readable. "p" with length 1 and "p\0" with length 2 both end up as the two bytes 'p',
    // NUL.
    const std::string column_name(column, length);
    const std::string_view column_with_nul(column_name.c_str(), length + 1);
    const std::string_view table_name = with_nul(table.alias);
    column_description decoded;
    const mvl_error_t status = run_entry_request(
        h, description_kind, {table.id, table.alias},
        [&] { return build_column_description_request(table_name, column_with_nul); },
        [&](const chord::chord_carrier_reply& reply) {
            return read_column_description_reply(reply, decoded);
        });
    out.status = status;
    if (MVL_FAILED(status)) return;
    if (decoded.symbol_table.has_value() != (decoded.type == query::symbol_column_type)) {
        out.status = MVL_E_INTERNAL_LOCAL;
        return;
    }
    // The move replaces the whole record, status included, so the status is carried over first;
    // otherwise the default in `decoded` would overwrite it.
    decoded.status = status;
    out = std::move(decoded);
}

}  // namespace mvl::client
