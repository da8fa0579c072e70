// The column list, column insertion and shard size calls of the C interface.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/api/argument_checks.h"
#include "client/api/column_descriptions.h"
#include "client/api/range_checks.h"
#include "client/api/table_lookup.h"
#include "client/requests/entry_exchange.h"
#include "client/wire/carrier_requests.h"

namespace mvl::api {
namespace {

// What one mvl_ts_list_columns_ex hands out: the array, the names it points to and one copy of
// each distinct symbol table name.
struct column_list {
    std::vector<mvl_ts_column_info_ex> array;
    // Each string has its own allocation because the array holds its c_str(). A short string keeps
    // its characters inside the object, so strings stored directly in the vector would leave
    // dangling pointers when it grows.
    std::vector<std::unique_ptr<std::string>> names;
    // Set nodes do not move on insertion, so pointers into these strings stay valid as well.
    std::set<std::string> symbol_tables;
};

// Looks the table up, then builds the whole result in one owned object before assigning the
// caller's outputs, so a failed lookup hands out no half-built array.
mvl_error_t list_columns(handle& h, const char* alias, mvl_ts_column_info_ex** columns,
                         std::size_t* column_count) {
    check_output_parameter(columns, "columns info");
    check_output_count(column_count, "column count");
    const entry_key key = make_entry_key(alias, "alias");
    client::table_info table;
    if (const mvl_error_t s = lookup_table(h, key, table); s != MVL_SUCCESS) return s;
    const std::vector<listed_column> ordered = columns_in_order(table);
    if (ordered.empty()) return MVL_SUCCESS;
    auto list = std::make_unique<column_list>();
    list->array.reserve(ordered.size());
    for (const listed_column& c : ordered) {
        list->names.push_back(std::make_unique<std::string>(c.name));
        // Inserting a name already present returns the existing string. Three columns, two of them
        // using "s" and one without a symbol table, leave two strings here: "s" and the empty one,
        // so the pointer handed out is not null.
        const std::string& symbols =
            *list->symbol_tables.insert(c.info->symbol_table.value_or(std::string())).first;
        list->array.push_back(
            {list->names.back()->c_str(), static_cast<mvl_ts_column_type_t>(c.info->type), symbols.c_str()});
    }
    mvl_ts_column_info_ex* out = list->array.data();
    const std::size_t count = list->array.size();
    // The array's address is what the caller knows, but the object to delete is the list around
    // it, so both are registered. From here the handle's object tracking owns the list.
    h.objects().track(
        out, [](void* p) { delete static_cast<column_list*>(p); }, list.release(), "columns info");
    *columns = out;
    *column_count = count;
    return MVL_SUCCESS;
}

// Checks and converts every description first, so one bad column means no request is sent.
mvl_error_t insert_columns(handle& h, const char* alias, const mvl_ts_column_info_ex* columns,
                           std::size_t count) {
    const entry_key key = make_entry_key(alias, "alias");
    check_not_empty(columns, count, "column names");
    std::vector<std::string> messages;
    const converted_columns converted = validate_column_descriptions(columns, count, messages);
    if (converted.status != MVL_SUCCESS) return converted.status;
    std::vector<std::string> texts;  // names and symbol tables with their NUL
    texts.reserve(2 * converted.columns.size());
    std::vector<client::added_column> added;
    for (const converted_column& c : converted.columns) {
        // The NUL becomes part of the string's length: "v" is stored as two characters.
        texts.push_back(c.name + '\0');
        texts.push_back(c.symbol_table + '\0');
    }
    // Runs only after texts is complete, so its strings no longer move. Column i has its name at 2
    // * i and its symbol table at 2 * i + 1, so column 1 uses elements 2 and 3.
    for (std::size_t i = 0; i < converted.columns.size(); ++i)
        added.push_back({texts[2 * i], converted.columns[i].type, texts[2 * i + 1]});
    // The request takes the alias with its NUL, while the target below uses it without.
    const std::string table = key.alias + '\0';
    const client::entry_target target{key.id, key.alias};
    // The builder captures table and added by reference; both must live until this call returns.
    return client::run_entry_request(
        h, {client::entry_locator::owner, 0, client::carried_failure::drops_node}, target,
        [&] { return client::build_add_columns_request(table, added); },
        [](const chord::chord_carrier_reply& reply) { return client::carrier_reply_status(reply); });
}

// Takes the size from the table's description, fetched by the same lookup as the column list.
// After a failed lookup it returns before assigning the size.
mvl_error_t shard_size(handle& h, const char* alias, std::uint64_t* size) {
    check_output_count(size, "shard size");
    const entry_key key = make_entry_key(alias, "alias");
    client::table_info table;
    if (const mvl_error_t s = lookup_table(h, key, table); s != MVL_SUCCESS) return s;
    *size = static_cast<std::uint64_t>(table.shard_size);
    return MVL_SUCCESS;
}

}  // namespace
}  // namespace mvl::api

extern "C" {

// The three entry points only pass their name and handle to cluster_call and forward the
// arguments; argument checks happen inside the lambda.
MVL_API mvl_error_t mvl_ts_list_columns_ex(mvl_handle_t handle, const char* alias,
                                           mvl_ts_column_info_ex** columns, size_t* column_count) {
    return mvl::api::cluster_call("mvl_ts_list_columns_ex", handle, [&](mvl::api::handle& h) {
        return mvl::api::list_columns(h, alias, columns, column_count);
    });
}

MVL_API mvl_error_t mvl_ts_insert_columns_ex(mvl_handle_t handle, const char* alias,
                                             const mvl_ts_column_info_ex* columns, size_t column_count) {
    return mvl::api::cluster_call("mvl_ts_insert_columns_ex", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_columns(h, alias, columns, column_count);
    });
}

MVL_API mvl_error_t mvl_ts_shard_size(mvl_handle_t handle, const char* alias, uint64_t* shard_size) {
    return mvl::api::cluster_call("mvl_ts_shard_size", handle, [&](mvl::api::handle& h) {
        return mvl::api::shard_size(h, alias, shard_size);
    });
}

}  // extern "C"
